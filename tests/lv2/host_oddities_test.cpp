// What hosts really write into the atoms they hand the instrument: fields left
// as their buffer's memory had them, empty tunings, and values of other types
// than the ones we write ourselves. Each must still be heard, and input the
// instrument cannot use must be reported on the host's log, once.
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/patch/patch.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/lv2/lv2_host.h"
#include "tests/lv2/tuning_messages.h"

namespace lv2test {
namespace {

// The one key every case strikes.
constexpr int kKey = 64;

// `kKey` struck and held, then every note silenced.
std::vector<float> strike(Host& host) {
    // One 20000-frame block with a note-on at frame 0 gives the output; then a 64-frame block with
    // controller 120 (all sound off) clears the voice before the next use.
    const Stereo out = host.run(20000, {midi(0, 0x90, kKey, 100)});
    host.run(64, {midi(0, 0xB0, 120, 0)});
    return out.left;
}

bool silent(const std::vector<float>& samples) {
    // Silence means exact zeros, not merely quiet.
    return std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; });
}

// A patch:Set whose property and value atoms are given whole, type and bytes.
Event rawPatchSet(Host& host, std::uint32_t propertyType, const std::string& property,
                  std::uint32_t valueType, const std::string& value) {
    // Laid out by hand so that a test can give a body of any size and type, including an empty
    // path or a string without its NUL.
    std::vector<std::uint8_t> bytes;
    const LV2_Atom_Object_Body object{0, host.map(LV2_PATCH__Set)};
    append(bytes, &object, sizeof object);
    for (const auto& [key, type, body] :
         {std::tuple{host.map(LV2_PATCH__property), propertyType, property},
          std::tuple{host.map(LV2_PATCH__value), valueType, value}}) {
        // The value atom's size is exactly the number of bytes given, so "" yields a zero-sized
        // body.
        const LV2_Atom_Property_Body head{key, 0, {static_cast<std::uint32_t>(body.size()), type}};
        std::vector<std::uint8_t> entry(sizeof head + body.size());
        std::memcpy(entry.data(), &head, sizeof head);
        std::memcpy(entry.data() + sizeof head, body.data(), body.size());
        append(bytes, entry.data(), entry.size());
    }
    Event event;
    // A non-zero event type makes writeSequence send these bytes as an object rather than as MIDI.
    event.type = host.map(LV2_ATOM__Object);
    event.bytes = bytes;
    return event;
}

std::string urid(Host& host, const char* uri) {
    const std::uint32_t id = host.map(uri);
    // The mapped id's four bytes in host order, the body of an atom:URID naming `uri`.
    return std::string(reinterpret_cast<const char*>(&id), sizeof id);
}

std::size_t countContaining(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
        return l.find(text) != std::string::npos;
    }));
}

class HostOdditiesTest : public ::testing::Test {
  protected:
    // `nineteen` holds what write() returns, and the cases send it as the scale's path.
    HostOdditiesTest() : folder("lv2-oddities") {
        nineteen = folder.write("nineteen.scl", equalSteps(19));
    }
    // Sends `event` on the control port and waits until the worker has read
    // any file it names.
    static void control(Host& host, const Event& event) {
        // The 64-frame block carries the control event; settling then lets the worker read any
        // file and hand its answer back before the final empty block.
        host.sendControl(event);
        host.run(64);
        host.settle();
        host.run(0);
    }
    World world;  // LV2_PATH: the build's lib/lv2
    TuningFolder folder;
    std::string nineteen;
};

TEST_F(HostOdditiesTest, EachOddityAHostWritesIsStillHeard) {
    Host standard(world);
    Host tuned(world);
    ASSERT_TRUE(standard.ok() && tuned.ok());
    // Only `tuned` gets the nineteen-step scale, so each case's output can be told apart as either
    // tuning.
    control(tuned, patchSet(tuned, kScaleUri, nineteen));
    const std::vector<float> inStandard = strike(standard);
    const std::vector<float> inNineteen = strike(tuned);
    ASSERT_FALSE(silent(inStandard));
    // If the two tunings sounded alike, the cases could not show which tuning an oddity left in
    // place.
    ASSERT_NE(inStandard, inNineteen);

    struct Case {
        const char* what;
        std::function<void(Host&)> oddity;  // after the scale of nineteen steps is set
        const std::vector<float>* sounds;
    };
    const std::vector<Case> cases = {
        {"midi_in's unit left as the buffer's memory had it",
         [](Host& host) { host.setMidiUnit(0xA5A5A5A5u); }, &inNineteen},
        {"midi_in's unit another URID than frameTime",
         [](Host& host) { host.setMidiUnit(host.map(LV2_ATOM__Chunk)); }, &inNineteen},
        {"midi_in's unit atom:frameTime",
         [](Host& host) { host.setMidiUnit(host.map(LV2_ATOM__frameTime)); }, &inNineteen},
        {"a state with empty tuning texts, as a host saves a session without tunings",
         [](Host& host) {
             const std::uint32_t string = host.map(LV2_ATOM__String);
             // A single NUL byte is an empty C string carried as an atom:String; an empty text is
             // expected to bring back standard tuning.
             ASSERT_EQ(restoreDirectly(host, {{host.map("urn:korvane:lv2:piano#scaleText"),
                                               {string, std::string(1, '\0')}},
                                              {host.map("urn:korvane:lv2:piano#keymapText"),
                                               {string, std::string(1, '\0')}}}),
                       LV2_STATE_SUCCESS);
             host.settle();
         },
         &inStandard},
        {"a state with an empty path and no text",
         [](Host& host) {
             ASSERT_EQ(restoreDirectly(host, {{host.map(kScaleUri),
                                               {host.map(LV2_ATOM__Path), std::string(1, '\0')}}}),
                       LV2_STATE_SUCCESS);
             host.settle();
         },
         &inStandard},
        {"a patch:Set with an empty path: no bytes at all",
         [](Host& host) {
             // A Path atom of size zero, with not even a NUL.
             control(host, rawPatchSet(host, host.map(LV2_ATOM__URID), urid(host, kScaleUri),
                                       host.map(LV2_ATOM__Path), ""));
         },
         &inStandard},
        {"a patch:Set with an empty atom:String",
         [](Host& host) {
             // An atom:String holding only its terminating NUL.
             control(host, rawPatchSet(host, host.map(LV2_ATOM__URID), urid(host, kScaleUri),
                                       host.map(LV2_ATOM__String), std::string(1, '\0')));
         },
         &inStandard},
        {"a patch:Set with a path without its closing NUL",
         [this](Host& host) {
             // First clearing the scale means that hearing nineteen steps afterwards proves the
             // unterminated path set it again.
             control(host, patchSet(host, kScaleUri, ""));
             // rawPatchSet copies the bytes exactly, so this path arrives without a trailing NUL.
             control(host, rawPatchSet(host, host.map(LV2_ATOM__URID), urid(host, kScaleUri),
                                       host.map(LV2_ATOM__Path), nineteen));
         },
         &inNineteen},
        {"a patch:Set naming its parameter by an atom:URI",
         [this](Host& host) {
             control(host, patchSet(host, kScaleUri, ""));
             // The property is a URI string with its NUL, in place of the URID that patchSet
             // writes.
             control(host,
                     rawPatchSet(host, host.map(LV2_ATOM__URI), kScaleUri + std::string(1, '\0'),
                                 host.map(LV2_ATOM__Path), nineteen + '\0'));
         },
         &inNineteen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new host for each case, so no oddity carries over into the next.
        Host host(world);
        ASSERT_TRUE(host.ok());
        // The nineteen-step scale is set first, so a case expecting inStandard shows that its
        // oddity removed it.
        control(host, patchSet(host, kScaleUri, nineteen));
        c.oddity(host);
        EXPECT_TRUE(strike(host) == *c.sounds);
        // None of these oddities may produce a log line that contains "Korvane".
        EXPECT_EQ(countContaining(host.messages(), "Korvane"), 0u);
    }
}

TEST_F(HostOdditiesTest, InputThatCannotBeUsedIsReportedOnceOnTheHostsLog) {
    struct Case {
        const char* what;
        std::function<void(Host&)> oddity;  // before every block
        std::vector<Event> events;          // on midi_in in every block
        const char* logs;
        bool heard;
    };
    const std::vector<Case> cases = {
        {"midi_in timed in beats",
         [](Host& host) { host.setMidiUnit(host.map(LV2_ATOM__beatTime)); },
         {midi(0, 0x90, kKey, 100)},
         "in beats",
         false},
        {"an event on midi_in larger than its sequence",
         [](Host&) {},
         {midi(0, 0x90, kKey, 100),
          [] {
              Event overlong = midi(1, 0x90, kKey + 2, 100);
              // Overwrites the event's size after its three bytes are written: it claims 1048576
              // bytes, far more than the sequence holds.
              overlong.claimedSize = 1u << 20;
              return overlong;
          }()},
         "claims more bytes",
         true},
        {"a patch:Set of the scale to a number",
         [](Host& host) {
             // The value is the raw int32 19 in host byte order, typed atom:Int where a path is
             // expected.
             const std::int32_t number = 19;
             host.sendControl(rawPatchSet(
                 host, host.map(LV2_ATOM__URID), urid(host, kScaleUri), host.map(LV2_ATOM__Int),
                 std::string(reinterpret_cast<const char*>(&number), sizeof number)));
         },
         {midi(0, 0x90, kKey, 100)},
         "carries no path",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host host(world);
        ASSERT_TRUE(host.ok());
        std::vector<float> out;
        // Four blocks, with the oddity repeated before each, so a single log line shows that
        // repeated bad input is reported only once.
        for (int block = 0; block < 4; ++block) {
            c.oddity(host);
            const Stereo sound = host.run(4096, c.events);
            out.insert(out.end(), sound.left.begin(), sound.left.end() - 1);
            // Waits for the worker after each block, so any message it logs is in place before the
            // next block.
            host.waitForWorker();
        }
        // Notes timed in beats must go unheard; in the other two cases the good notes still play.
        EXPECT_EQ(!silent(out), c.heard);
        EXPECT_EQ(countContaining(host.messages(), c.logs), 1u);
    }
}

}  // namespace
}  // namespace lv2test
