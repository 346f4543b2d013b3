// A stored settings block applied to the real instrument, heard through the
// engine: every prepared key sounds as the instrument plays that treatment
// when it is given directly, and no unprepared key undoes a neighbour that
// shares its recording. In the default sample set keys 59, 60 and 61 play one
// recording (C4), 62..64 another (D#4) and 68..70 a third (A4).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/session/engine_setup.h"
#include "app/session/preparations.h"
#include "tests/host/host_test_support.h"

namespace {

using Samples = std::vector<int16_t>;

// What a test case expects a key to sound like: its recording clean, or the
// treatment that `key` gives the recording it shares, given on its own.
struct Sound {
    int key = -1;  // -1: clean
    int32_t method = 0;
    float range = 0.0f;

    friend bool operator<(const Sound& a, const Sound& b) {
        return std::tie(a.key, a.method, a.range) < std::tie(b.key, b.method, b.range);
    }
};
const Sound kClean{};

struct Key {
    int note;
    int32_t method;
    float range;
};

SettingsBlock BlockOf(const std::vector<Key>& keys) {
    SettingsBlock block;
    ResetPreparations(block);
    for (const Key& k : keys) {
        block.methods[k.note] = k.method;
        block.ranges[k.note] = k.range;
    }
    return block;
}

// 0.3 s of the engine's output after a note on at velocity 100, with Korvane.so
// freshly loaded (program 0) and then given `prepare`. The engine is driven
// pass by pass on a manual device, so two runs given the same calls play the
// same samples.
Samples PlayNote(int note, const std::function<void(CVstHostMain&)>& prepare) {
    ManualRig rig;
    EXPECT_EQ(LoadInstrument(*rig.engine, KORVANE_PLUGIN_PATH, 0), 1);
    prepare(*rig.engine);
    EXPECT_TRUE(rig.engine->start(RenderDrive::caller));
    rig.engine->sendMidiMessage(0x90, note, 100);
    rig.run(13230);
    rig.engine->stop();
    return rig.played;
}

// The reference sounds, each rendered once.
const Samples& Reference(int note, const Sound& sound) {
    static std::map<std::pair<int, Sound>, Samples> made;
    auto [at, added] = made.try_emplace({note, sound});
    if (added) {
        at->second = PlayNote(note, [&](CVstHostMain& host) {
            if (sound.key >= 0) {
                ApplyPreparation(host, sound.key, sound.method, sound.range);
            }
        });
    }
    return at->second;
}

std::string FirstDifference(const Samples& got, const Samples& want) {
    if (got.size() != want.size()) {
        return "lengths " + std::to_string(got.size()) + " and " + std::to_string(want.size());
    }
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i]) {
            return "frame " + std::to_string(i) + ": " + std::to_string(got[i]) + " instead of " +
                   std::to_string(want[i]);
        }
    }
    return "none";
}

struct Heard {
    int note;
    Sound sound;
};

struct BlockCase {
    const char* name;
    std::optional<std::vector<Key>> previous;  // nullopt: a freshly loaded instrument
    std::vector<Key> block;
    std::vector<Heard> heard;
};

// Start-up and korvane-render give the block to a freshly loaded instrument;
// 設定読込 gives it to one that holds the previous block's treatments.
TEST(SettingsBlockSound, PreparedKeysSoundTreatedAndUnpreparedKeysUndoNothing) {
    const Sound bolt60{60, 2, 3.0f};
    const Sound reverse59{59, 4, 2.0f};
    const BlockCase cases[] = {
        {"fresh instrument, one prepared key below an unprepared neighbour",
         std::nullopt,
         {{60, 2, 3.0f}},
         {{60, bolt60}, {61, bolt60}}},
        {"fresh instrument, two prepared keys on one recording: the higher decides",
         std::nullopt,
         {{59, 3, 1.5f}, {60, 2, 3.0f}},
         {{59, bolt60}}},
        {"loaded over a block that treated the neighbour and other recordings",
         std::vector<Key>{{61, 1, 2.0f}, {64, 3, 1.5f}, {70, 4, 2.0f}},
         {{60, 2, 3.0f}},
         {{60, bolt60}, {64, kClean}, {70, kClean}}},
        {"loaded over a block that treated a higher key of the same recording",
         std::vector<Key>{{60, 2, 3.0f}, {62, 1, 4.0f}},
         {{59, 4, 2.0f}},
         {{60, reverse59}, {62, kClean}}},
    };
    ASSERT_NE(Reference(60, bolt60), Reference(60, kClean)) << "the treatment must be audible";
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SettingsBlock block = BlockOf(c.block);
        for (const Heard& h : c.heard) {
            SCOPED_TRACE("note " + std::to_string(h.note));
            const Samples got = PlayNote(h.note, [&](CVstHostMain& host) {
                if (c.previous) {
                    const SettingsBlock previous = BlockOf(*c.previous);
                    ApplySettingsBlock(host, previous, nullptr);
                    ApplySettingsBlock(host, block, &previous);
                } else {
                    ApplySettingsBlock(host, block, nullptr);
                }
            });
            const Samples& want = Reference(h.note, h.sound);
            EXPECT_TRUE(got == want) << "first difference: " << FirstDifference(got, want);
        }
    }
}

}  // namespace
