// korvane.clap against the table of controls and against korvane.lv2: the
// same parameters, the same sound for the same events, and a process() that
// allocates nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "plugin/clap/parameter_table.h"
#include "plugin/controls/control_table.h"
#include "tests/clap/clap_test_host.h"
#include "tests/lv2/lv2_host.h"

namespace {

using claptest::Event;

// Frames per process() call in every test here; the performance below spans 14 such blocks.
constexpr std::uint32_t kBlock = 256;

// A function-local static, so the library is opened once for the whole test binary and every Host
// below shares it until the program exits.
const claptest::Module& module() {
    static const claptest::Module loaded(KORVANE_CLAP_PLUGIN);
    return loaded;
}

// Pads the key to three digits: key 60 with "treatment" gives "key_060_treatment"; snprintf
// truncates anything past 31 characters.
std::string keySymbol(int key, const char* control) {
    char text[32];
    std::snprintf(text, sizeof text, "key_%03d_%s", key, control);
    return text;
}

TEST(ClapDescriptionTest, OffersOneInstrumentWithAParameterForEachControlOfTheTable) {
    ASSERT_TRUE(module().ok());
    const clap_plugin_factory_t* factory = module().factory();
    ASSERT_EQ(factory->get_plugin_count(factory), 1u);
    const clap_plugin_descriptor_t* descriptor = factory->get_plugin_descriptor(factory, 0);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_STREQ(descriptor->name, "Korvane");
    EXPECT_STREQ(descriptor->features[0], "instrument");

    // Every control of the table, by the id its symbol gives.
    std::map<clap_id, controls::ControlRef> expected;
    // Instrument-wide controls get one symbol and key -1; every other control gets one symbol per
    // key, kKeyCount of them.
    for (const controls::ControlInfo& info : controls::kControls) {
        if (info.group == controls::Group::kInstrument) {
            expected[parameterId(controls::symbol(info.control))] = {info.control, -1};
        } else {
            for (int key = 0; key < controls::kKeyCount; ++key) {
                expected[parameterId(controls::symbol(info.control, key))] = {info.control, key};
            }
        }
    }
    claptest::Host host(module());
    ASSERT_TRUE(host.ok());
    // The map merges equal ids, so a plug-in offering more parameters than the map holds means two
    // symbols gave one id.
    ASSERT_EQ(host.parameterCount(), expected.size()) << "two symbols share an id";
    std::set<clap_id> seen;
    // Hosts that keep a parameter by its place find it there in later
    // versions: the ports' order, to which controls are only ever appended.
    EXPECT_EQ(host.parameterInfo(0).id, parameterId("volume"));
    // Three parameters come before the keys, and each key then takes two places, treatment then
    // strength: key 60 gives 3 + 120 = 123 and 124.
    EXPECT_EQ(host.parameterInfo(3 + 2 * 60).id, parameterId(keySymbol(60, "treatment")));
    EXPECT_EQ(host.parameterInfo(3 + 2 * 60 + 1).id, parameterId(keySymbol(60, "strength")));
    for (std::uint32_t i = 0; i < host.parameterCount(); ++i) {
        const clap_param_info_t info = host.parameterInfo(i);
        const auto found = expected.find(info.id);
        ASSERT_NE(found, expected.end()) << info.name;
        // insert() returns false for an id already seen, which catches a parameter listed twice.
        EXPECT_TRUE(seen.insert(info.id).second) << info.name;
        const controls::ControlRef control = found->second;
        const controls::ControlInfo& range = controls::info(control.control);
        EXPECT_EQ(info.name,
                  controls::name(control.control, control.key, keyboard::Language::kEnglish));
        EXPECT_EQ(info.min_value, range.minimum) << info.name;
        EXPECT_EQ(info.max_value, range.maximum) << info.name;
        EXPECT_EQ(info.default_value, range.fallback) << info.name;
        EXPECT_EQ(host.parameterValue(info.id), range.fallback) << info.name;
        // Every non-continuous control must be offered as stepped, and a continuous one must not.
        EXPECT_EQ((info.flags & CLAP_PARAM_IS_STEPPED) != 0,
                  range.kind != controls::Kind::kContinuous)
            << info.name;
    }
    // Sessions store these numbers: the rule that makes them never changes.
    EXPECT_EQ(parameterId("volume"), 0x2ee0698fu);
    // Both spell "key_060_treatment", so the id depends only on the symbol's text.
    EXPECT_EQ(parameterId("key_060_treatment"), parameterId(keySymbol(60, "treatment")));
}

// A performance's messages at absolute frames, and parameter changes among them.
struct Timed {
    // Absolute frame from the start of the performance; playLv2 and playClap turn it into an
    // offset within a block.
    std::uint32_t frame;
    // Chooses which fields are read: symbol and value, or the three MIDI bytes.
    bool isParameter;
    std::string symbol;  // parameters
    float value;
    std::uint8_t status, data1, data2;  // MIDI
};

// A MIDI message with the parameter fields left empty.
Timed note(std::uint32_t frame, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    return {frame, false, {}, 0.0f, status, data1, data2};
}
Timed setting(std::uint32_t frame, std::string symbol, float value) {
    return {frame, true, std::move(symbol), value, 0, 0, 0};
}

// The frame-0 settings prepare keys 60, 64, 67 and 48 before any note plays them; 0xE0 is a pitch
// bend and 0xB0 with controller 64 presses and releases the sustain pedal; later settings fall
// inside blocks, where both renderers must change at the same frame.
std::vector<Timed> preparedPerformance() {
    return {
        setting(0, "volume", -6.0f),
        setting(0, "bend_range", 7.0f),
        setting(0, "polyphony", 24.0f),
        setting(0, keySymbol(60, "treatment"), 2.0f),
        setting(0, keySymbol(60, "strength"), 3.5f),
        setting(0, keySymbol(64, "treatment"), 4.0f),
        setting(0, keySymbol(67, "treatment"), 1.0f),
        setting(0, keySymbol(48, "treatment"), 3.0f),
        setting(0, keySymbol(48, "strength"), 5.0f),
        note(10, 0x90, 60, 100),
        note(50, 0x90, 64, 90),
        note(300, 0x90, 67, 70),
        note(301, 0x90, 48, 127),
        note(700, 0xE0, 0, 80),
        note(900, 0xB0, 64, 127),
        note(1000, 0x80, 60, 0),
        note(1200, 0x90, 55, 60),
        // Mid-block changes: a level, and a key prepared before it is played.
        setting(1700, "volume", -12.0f),
        setting(1830, keySymbol(72, "treatment"), 2.0f),
        note(1900, 0x90, 72, 110),
        note(2000, 0xB0, 64, 0),
        note(2300, 0x80, 64, 0),
        note(2500, 0x80, 72, 0),
        setting(2600, "stretch", 0.5f),
        note(2601, 0x90, 84, 100),
    };
}

// 3584 frames: the last event, at 2601, falls in the eleventh block, and the three blocks after it
// render what is still sounding.
constexpr std::uint32_t kPerformanceFrames = 14 * kBlock;

// The LV2 instrument, its ports set and its worker settled at each change, and
// every run cut where a change falls.
claptest::Stereo playLv2(const std::vector<Timed>& performance) {
    lv2test::World world(KORVANE_LV2_BUNDLE);
    lv2test::Host host(world);
    EXPECT_TRUE(host.ok());
    claptest::Stereo all;
    for (std::uint32_t start = 0; start < kPerformanceFrames; start += kBlock) {
        std::uint32_t position = start;
        std::vector<lv2test::Event> events;
        // False once a control has been set and the worker not yet settled; each block starts
        // settled.
        bool settled = true;
        // As the CLAP instrument runs: up to each change, the changes settled
        // before the first frames after them.
        const auto runTo = [&](std::uint32_t frame) {
            // Several changes on one frame, or a change at the first frame of a block, run
            // nothing; the settle waits for the next real run, so it happens once after all of
            // them.
            if (frame == position) {
                return;
            }
            if (!settled) {
                host.settle();
                settled = true;
            }
            // MIDI offsets count from position, where this run begins, which is why the events are
            // cleared after each run.
            const lv2test::Stereo part = host.run(frame - position, events);
            all.left.insert(all.left.end(), part.left.begin(), part.left.end());
            all.right.insert(all.right.end(), part.right.begin(), part.right.end());
            events.clear();
            position = frame;
        };
        for (const Timed& m : performance) {
            if (m.frame < start || m.frame >= start + kBlock) {
                continue;
            }
            // A change ends the current run at its frame, so events before it play under the old
            // value and events after it under the new.
            if (m.isParameter) {
                runTo(m.frame);
                host.setControl(m.symbol, m.value);
                settled = false;
                continue;
            }
            // In the block from 1792, the setting at 1830 first runs 38 frames, the note at 1900
            // gets offset 70, and the closing run settles and then plays 218 frames.
            events.push_back(lv2test::midi(m.frame - position, m.status, m.data1, m.data2));
        }
        // Plays the rest of the block, settling first if a change fell in its last part.
        runTo(start + kBlock);
    }
    return all;
}

// Hands each block to one process() call with every event at its offset in the block; the plug-in
// must split at parameter events itself, which playLv2 does by hand.
claptest::Stereo playClap(claptest::Host& host, const std::vector<Timed>& performance) {
    claptest::Stereo all;
    for (std::uint32_t start = 0; start < kPerformanceFrames; start += kBlock) {
        std::vector<Event> events;
        for (const Timed& m : performance) {
            if (m.frame < start || m.frame >= start + kBlock) {
                continue;
            }
            const std::uint32_t frame = m.frame - start;
            // Events on one frame keep the performance's order, because the host's EventList sorts
            // stably by frame.
            events.push_back(m.isParameter
                                 ? claptest::parameter(frame, parameterId(m.symbol), m.value)
                                 : claptest::midi(frame, m.status, m.data1, m.data2));
        }
        const claptest::Stereo block = host.process(kBlock, events);
        all.left.insert(all.left.end(), block.left.begin(), block.left.end());
        all.right.insert(all.right.end(), block.right.begin(), block.right.end());
    }
    return all;
}

// The largest absolute sample, or 0 for an empty vector.
float peak(const std::vector<float>& samples) {
    float most = 0.0f;
    for (const float s : samples) {
        most = std::max(most, std::fabs(s));
    }
    return most;
}

TEST(ClapRenderTest, RendersBitIdenticalToTheLv2InstrumentForTheSameEventsAndSettings) {
    // Both sound sets: the concert grand and the classic set.
    for (const float soundSet : {0.0f, 1.0f}) {
        SCOPED_TRACE(soundSet);
        std::vector<Timed> performance = preparedPerformance();
        // Placed first so the sound set is applied before any other frame-0 setting in both
        // renderers.
        performance.insert(performance.begin(), setting(0, "sound_set", soundSet));
        claptest::Host host(module());
        ASSERT_TRUE(host.ok());
        ASSERT_TRUE(host.activate());
        // A bounce: every treatment is in before the frame that asks for it.
        ASSERT_TRUE(host.setOffline(true));
        const claptest::Stereo clap = playClap(host, performance);
        const claptest::Stereo lv2 = playLv2(performance);
        // Only the left lengths are compared, since both renderers always append to both channels
        // together.
        ASSERT_EQ(clap.left.size(), lv2.left.size());
        // Keeps two silent renders from passing as equal.
        EXPECT_GT(peak(clap.left), 0.01f);
        std::size_t firstDifference = 0;
        // An exact float comparison on both channels; it stops at the first frame where either
        // channel differs, or at the full length when none does.
        while (firstDifference < clap.left.size() &&
               clap.left[firstDifference] == lv2.left[firstDifference] &&
               clap.right[firstDifference] == lv2.right[firstDifference]) {
            ++firstDifference;
        }
        EXPECT_EQ(firstDifference, clap.left.size())
            << "the outputs part at frame " << firstDifference;
    }
}

TEST(ClapRenderTest, CLAPNoteEventsPlayAsTheirMIDIMessages) {
    // Two fresh instances, so neither render carries anything over from the other.
    claptest::Host byNotes(module());
    claptest::Host byMidi(module());
    ASSERT_TRUE(byNotes.activate());
    ASSERT_TRUE(byMidi.activate());
    // Velocity 1.0 is 127; a note-on of velocity 0 still sounds, at 1.
    const claptest::Stereo notes =
        byNotes.process(4 * kBlock, {claptest::noteOn(5, 60, 1.0), claptest::noteOn(9, 64, 0.0),
                                     claptest::noteOn(20, 67, 0.5, 3), claptest::noteOff(600, 60)});
    // The same notes in MIDI: velocity 0.5 on channel 3 becomes status 0x93 with velocity 64, and
    // the velocity-0 note-on becomes velocity 1.
    const claptest::Stereo midi = byMidi.process(
        4 * kBlock, {claptest::midi(5, 0x90, 60, 127), claptest::midi(9, 0x90, 64, 1),
                     claptest::midi(20, 0x93, 67, 64), claptest::midi(600, 0x80, 60, 0)});
    EXPECT_GT(peak(notes.left), 0.01f);
    EXPECT_TRUE(notes == midi);
}

TEST(ClapProcessTest, AllocatesNothingWhilePlayingAndPreparingKeys) {
    claptest::Host host(module());
    ASSERT_TRUE(host.activate());
    const clap_id volume = parameterId("volume");
    const clap_id program = parameterId("program");
    // Each of 40 blocks plays a new key, 36 up to 75, and changes its treatment (cycling 1 to 4),
    // its strength, the volume and the sustain pedal mid-block.
    for (int block = 0; block < 40; ++block) {
        const int key = 36 + block;
        // The note-off releases the key played three blocks earlier; in the first three blocks
        // that key was never played, and this must not allocate either.
        std::vector<Event> events = {
            claptest::noteOn(0, key, 0.8),
            claptest::parameter(17, parameterId(keySymbol(key, "treatment")), 1 + block % 4),
            claptest::parameter(40, parameterId(keySymbol(key, "strength")), 1.5 + block % 3),
            claptest::parameter(90, volume, -3.0 * (block % 4)),
            claptest::midi(100, 0xB0, 64, block % 2 == 0 ? 127 : 0),
            claptest::noteOff(200, key - 3),
        };
        // Once, a program change mid-block as well.
        if (block == 20) {
            events.push_back(claptest::parameter(128, program, 1));
        }
        host.process(kBlock, events);
        // Host::process counts only allocations made inside the plug-in's process() call.
        EXPECT_EQ(host.lastAllocations(), 0) << "block " << block;
        // The worker's treatments arrive, and old copies go, between blocks.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace
