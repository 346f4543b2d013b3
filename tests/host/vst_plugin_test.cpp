/*
 * Exercises CVstPlugin against small fake libraries, an AEffect built in the test itself, and a
 * third-party instrument. Each test builds its plugin through makePlugin, loads or attaches it,
 * then checks what the fake recorded in its FakeInstrumentState: the opcodes it was sent, the rate
 * and block size, its render calls and the events it received. Where a failure is expected, the
 * test compares the texts a MessageRecorder collected with the single message the plugin should
 * post.
 */
#include "app/host/vst_plugin.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/host/host_messages.h"
#include "tests/host/fake_instrument.h"
#include "tests/host/host_test_support.h"

namespace {

// Every test shares these settings: 44100 Hz and a block of 882 frames, which the fake instrument
// reports back as its sampleRate and blockSize.
CVstPlugin makePlugin() {
    return CVstPlugin(44100.0f, 882, 1024);
}

// One library and the outcome expected from loading it; a null library means the non-existent temp
// path is loaded instead.
struct LoadCase {
    const char* library;
    bool loads;
    const char* message;  // nullptr: none
};

TEST(VstPluginLoad, AcceptsOrRejectsEachKindOfLibrary) {
    const std::string missing =
        (std::filesystem::temp_directory_path() / "korvane-no-such-plugin.so").string();
    // Each rejected kind must post exactly one message, and the two accepted kinds must post none.
    const LoadCase cases[] = {
        {"fake_instrument", true, nullptr},
        {"fake_main_only", true, nullptr},
        {"fake_no_entry", false, kMsgPluginEntryMissing},
        {"fake_no_instance", false, kMsgInstanceFailed},
        // Its dispatcher aborts: a single request to it would end this test.
        {"fake_bad_magic", false, kMsgNotVstPlugin},
        {nullptr, false, kMsgPluginLoadFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library ? c.library : "missing file");
        // A fresh recorder in each iteration, so one case's message cannot leak into the next
        // case's check.
        MessageRecorder messages;
        CVstPlugin plugin = makePlugin();
        EXPECT_EQ(plugin.load(c.library ? fakePlugin(c.library) : missing), c.loads);
        EXPECT_EQ(plugin.effect() != nullptr, c.loads);
        if (c.message) {
            EXPECT_EQ(messages.texts(), std::vector<std::string>{c.message});
        } else {
            EXPECT_TRUE(messages.texts().empty());
        }
    }
}

TEST(VstPluginLoad, RejectedLibraryIsReleased) {
    MessageRecorder messages;
    const std::string path = fakePlugin("fake_no_entry");
    {
        CVstPlugin plugin = makePlugin();
        ASSERT_FALSE(plugin.load(path));
    }
    // RTLD_NOLOAD finds a library only while someone still holds it.
    EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

// The fake must be sent effOpen, then the sample rate, then the block size, before any other
// opcode.
TEST(VstPluginLoad, OpensInOrderAndSizesTheBuffersFromTheRecord) {
    CVstPlugin plugin = makePlugin();
    ASSERT_TRUE(plugin.load(fakePlugin("fake_instrument")));
    FakeInstrumentState* s = fakeState(plugin.effect());
    ASSERT_NE(s, nullptr);
    ASSERT_GE(s->opcodeCount, 3);
    EXPECT_EQ(s->opcodes[0], effOpen);
    EXPECT_EQ(s->opcodes[1], effSetSampleRate);
    EXPECT_EQ(s->opcodes[2], effSetBlockSize);
    EXPECT_EQ(s->sampleRate, 44100.0f);
    EXPECT_EQ(s->blockSize, 882);
    EXPECT_EQ(plugin.numParams(), 2);
    EXPECT_EQ(plugin.numPrograms(), 3);
    EXPECT_EQ(plugin.numInputs(), 0);
    EXPECT_EQ(plugin.numOutputs(), 2);

    plugin.setProgram(1);
    plugin.resume();
    EXPECT_EQ(s->program, 1);
    EXPECT_EQ(s->wantMidiAnswer, 0);  // the plug-in asked through hostCallback

    // A plug-in without inputs gets no input array; outputs hold what it rendered.
    plugin.setParameter(0, 0.25f);
    plugin.setParameter(1, -0.5f);
    plugin.process(882);
    EXPECT_TRUE(s->lastInputsNull);
    EXPECT_EQ(s->lastFrames, 882);
    EXPECT_EQ(plugin.outputs()[0][881], 0.25f);
    EXPECT_EQ(plugin.outputs()[1][0], -0.5f);

    // Indices outside 0..numParams-1 never reach the plug-in.
    const int32_t calls = s->setParameterCalls;
    // With numParams at 2, index 2 is one past the end and -1 is one below zero, so
    // setParameterCalls must stay unchanged.
    plugin.setParameter(2, 1.0f);
    plugin.setParameter(-1, 1.0f);
    EXPECT_EQ(s->setParameterCalls, calls);
}

// An instance that lives in the program: the opcodes it was sent.
struct ProgramInstance {
    AEffect effect{};
    std::vector<int32_t> opcodes;

    ProgramInstance() {
        effect.magic = kEffectMagic;
        effect.object = this;
        effect.numOutputs = 2;
        // The lambda captures nothing, so it converts to the dispatcher's function pointer; it
        // finds its instance through effect.object.
        effect.dispatcher = [](AEffect* e, int32_t opcode, int32_t, intptr_t, void*,
                               float) -> intptr_t {
            static_cast<ProgramInstance*>(e->object)->opcodes.push_back(opcode);
            return 0;
        };
    }
};

TEST(VstPluginAttach, OpensAnInstanceOfTheProgramAndClosesItOnce) {
    MessageRecorder messages;
    ProgramInstance instance;
    {
        CVstPlugin plugin = makePlugin();
        ASSERT_TRUE(plugin.attach(&instance.effect));
        EXPECT_EQ(plugin.effect(), &instance.effect);
        EXPECT_EQ(plugin.numOutputs(), 2);
        EXPECT_EQ(instance.opcodes,
                  (std::vector<int32_t>{effOpen, effSetSampleRate, effSetBlockSize}));
    }
    // Closed when the plug-in goes, though no library was loaded.
    EXPECT_EQ(instance.opcodes.back(), effClose);
    // Counting effClose catches a second close sent on top of the one seen last.
    EXPECT_EQ(std::count(instance.opcodes.begin(), instance.opcodes.end(), effClose), 1);
    EXPECT_TRUE(messages.texts().empty());

    // Nothing or a foreign record: refused and never called.
    ProgramInstance foreign;
    // A magic of 0 marks the record as foreign; attach must refuse it without ever calling its
    // dispatcher.
    foreign.effect.magic = 0;
    for (AEffect* bad : {static_cast<AEffect*>(nullptr), &foreign.effect}) {
        MessageRecorder refused;
        CVstPlugin plugin = makePlugin();
        EXPECT_FALSE(plugin.attach(bad));
        EXPECT_EQ(plugin.effect(), nullptr);
        EXPECT_EQ(refused.texts(), std::vector<std::string>{kMsgNotVstPlugin});
    }
    EXPECT_TRUE(foreign.opcodes.empty());
}

TEST(VstPluginLoad, InputsAreZeroedBuffersOfTheBlockSize) {
    CVstPlugin plugin = makePlugin();
    ASSERT_TRUE(plugin.load(fakePlugin("fake_with_inputs")));
    plugin.process(882);
    FakeInstrumentState* s = fakeState(plugin.effect());
    EXPECT_FALSE(s->lastInputsNull);
    // A sum of exactly 0 means every input sample the fake saw was zero when process ran.
    EXPECT_EQ(s->lastInputSum, 0.0f);
}

TEST(VstPluginLoad, PluginThatCannotReplaceIsNeverAskedToRender) {
    CVstPlugin plugin = makePlugin();
    ASSERT_TRUE(plugin.load(fakePlugin("fake_no_replacing")));
    plugin.process(100);
    // process(100) is still called, but the plugin must not dispatch any render to this library.
    EXPECT_EQ(fakeState(plugin.effect())->processCalls, 0);
}

TEST(VstPluginEvents, KeepsTheFirst1024BetweenFlushes) {
    CVstPlugin plugin = makePlugin();
    ASSERT_TRUE(plugin.load(fakePlugin("fake_instrument")));
    std::vector<VstMidiEvent> events(1025);
    // deltaFrames equals the index, so the check on received[1023] shows the first 1024 events
    // were kept in order and the 1025th was dropped.
    for (int32_t i = 0; i < 1025; ++i) {
        events[i].type = kVstMidiType;
        events[i].byteSize = sizeof(VstMidiEvent);
        events[i].deltaFrames = i;
        plugin.addEvent(&events[i]);
    }
    EXPECT_EQ(plugin.pendingEventCount(), 1024);
    plugin.flushEvents();
    FakeInstrumentState* s = fakeState(plugin.effect());
    EXPECT_EQ(s->processEventsCalls, 1);
    ASSERT_EQ(s->receivedCount, 1024);
    EXPECT_EQ(s->received[1023].deltaFrames, 1023);
    EXPECT_EQ(plugin.pendingEventCount(), 0);

    // An empty list is not sent.
    plugin.flushEvents();
    EXPECT_EQ(s->processEventsCalls, 1);
    plugin.addEvent(&events[1024]);
    plugin.flushEvents();
    // The fake appends to received across flushes, so the single event from the second flush lands
    // at index 1024.
    EXPECT_EQ(s->received[1024].deltaFrames, 1024);
}

TEST(VstPluginLoad, ThirdPartyInstrumentLoadsAndSounds) {
    MessageRecorder messages;
    CVstPlugin plugin = makePlugin();
    ASSERT_TRUE(plugin.load(AMSYNTH_PATH)) << (messages.texts().empty() ? "" : messages.texts()[0]);
    ASSERT_GE(plugin.numOutputs(), 1);
    plugin.setProgram(0);
    plugin.resume();
    VstMidiEvent note{};
    note.type = kVstMidiType;
    note.byteSize = sizeof(VstMidiEvent);
    note.midiData[0] = static_cast<char>(0x90);
    note.midiData[1] = 60;
    note.midiData[2] = 100;
    plugin.addEvent(&note);
    double energy = 0.0;
    // The note is queued once and reaches the plugin on the first flush. Twenty blocks of 882
    // frames is 17640 frames, 0.4 s at 44100 Hz. Summed absolute output above 1.0 counts as sound.
    for (int block = 0; block < 20; ++block) {
        plugin.flushEvents();
        plugin.process(882);
        for (int32_t c = 0; c < plugin.numOutputs(); ++c) {
            for (int i = 0; i < 882; ++i) {
                energy += std::fabs(plugin.outputs()[c][i]);
            }
        }
    }
    EXPECT_GT(energy, 1.0);
    plugin.suspend();
}

}  // namespace
