// The notify port as the editor reads it: the keys that sound, written at the
// end of a block when that set has changed and only then, within the room the
// host gives, without allocating.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <vector>

#include "plugin/lv2/notify_message.h"
#include "tests/lv2/lv2_host.h"

namespace lv2test {
namespace {

constexpr std::uint32_t kBlock = 256;
constexpr std::uint32_t kRoom = 4096;
// A sequence's body with one message: the sequence header, the event's time
// and the message's atom.
constexpr std::uint32_t kOneMessage =
    sizeof(LV2_Atom_Sequence_Body) + sizeof(std::int64_t) + sizeof(lv2notify::SoundingKeysAtom);

lv2notify::SoundingKeys keySet(std::initializer_list<int> keys) {
    lv2notify::SoundingKeys set{};
    for (int key : keys) {
        set[static_cast<std::size_t>(key / 64)] |= std::uint64_t{1} << (key % 64);
    }
    return set;
}

struct Written {
    std::int64_t frame = 0;
    lv2notify::SoundingKeys keys{};
    bool operator==(const Written& other) const = default;
};

void PrintTo(const Written& written, std::ostream* out) {
    *out << "{frame " << written.frame << ", keys";
    for (int key = 0; key < 128; ++key) {
        if (lv2notify::sounds(written.keys, key)) {
            *out << ' ' << key;
        }
    }
    *out << '}';
}

// The messages the last run() wrote; anything else on the port fails the test.
std::vector<Written> written(const Host& host) {
    const lv2notify::Urids urids = lv2notify::mapUrids(host.uridMap());
    std::vector<Written> all;
    for (const OutputEvent& event : host.notified().events) {
        Written message{event.frame, {}};
        EXPECT_TRUE(lv2notify::readAtom(
            urids, event.atom.data(), static_cast<std::uint32_t>(event.atom.size()), message.keys));
        all.push_back(message);
    }
    return all;
}

bool silent(const Stereo& out) {
    for (float v : out.left) {
        if (v != 0.0f) {
            return false;
        }
    }
    return true;
}

class SoundingKeysTest : public ::testing::Test {
  protected:
    World world;  // LV2_PATH: the build's lib/lv2
};

TEST_F(SoundingKeysTest, NotesLightTheirKeysUntilTheirReleaseEndsWithNothingWrittenBetween) {
    Host host(world);
    ASSERT_TRUE(host.ok());
    host.connectNotify(kRoom);
    const std::uint32_t sequenceType = host.map(LV2_ATOM__Sequence);

    // The first run after activation tells, even an empty set; an empty block
    // at frame 0.
    host.run(0);
    EXPECT_EQ(written(host), (std::vector<Written>{{0, keySet({})}}));
    host.run(kBlock);
    EXPECT_EQ(host.notified().type, sequenceType);
    EXPECT_EQ(host.notified().size, sizeof(LV2_Atom_Sequence_Body));
    EXPECT_TRUE(host.notified().events.empty());

    // Keys 63 and 64 lie on either side of the two words' border. One message
    // for the block, at its last frame, after all four notes.
    const Stereo out = host.run(kBlock, {midi(0, 0x90, 21, 100), midi(10, 0x90, 63, 100),
                                         midi(20, 0x90, 64, 100), midi(30, 0x90, 108, 100)});
    EXPECT_FALSE(silent(out));
    EXPECT_EQ(host.lastAllocations(), 0);
    EXPECT_EQ(written(host), (std::vector<Written>{{kBlock - 1, keySet({21, 63, 64, 108})}}));

    // Released, 63 still sounds until its release falls silent; only then is
    // the set written again.
    host.run(kBlock, {midi(5, 0x80, 63, 0)});
    EXPECT_TRUE(host.notified().events.empty());
    std::vector<Written> next;
    int blocks = 0;
    for (; blocks < 1000 && next.empty(); ++blocks) {
        host.run(kBlock);
        ASSERT_EQ(host.lastAllocations(), 0);
        next = written(host);
    }
    EXPECT_GT(blocks, 1) << "a release lasts longer than a block";
    EXPECT_EQ(next, (std::vector<Written>{{kBlock - 1, keySet({21, 64, 108})}}));

    // All sound off ends the held voices at once: dark in the same block.
    host.run(kBlock, {midi(3, 0xB0, 120, 0)});
    EXPECT_EQ(written(host), (std::vector<Written>{{kBlock - 1, keySet({})}}));
}

TEST_F(SoundingKeysTest, AMessageWaitsForRoomAndIsNeverWrittenInPart) {
    Host host(world);
    ASSERT_TRUE(host.ok());
    const std::uint32_t sequenceType = host.map(LV2_ATOM__Sequence);
    // Unconnected, the instrument plays all the same.
    EXPECT_FALSE(silent(host.run(kBlock, {midi(0, 0x90, 60, 100)})));

    // Too little room for the message: the host's room is respected (the host
    // checks every byte past it), and the message waits.
    struct Case {
        std::uint32_t room;
        bool sequence;  // room for an empty sequence
    };
    for (const Case c : {Case{0, false}, Case{7, false}, Case{sizeof(LV2_Atom_Sequence_Body), true},
                         Case{kOneMessage - 1, true}}) {
        SCOPED_TRACE(c.room);
        host.connectNotify(c.room);
        host.run(kBlock);
        EXPECT_EQ(host.lastAllocations(), 0);
        EXPECT_TRUE(host.notified().events.empty());
        EXPECT_LE(host.notified().size, c.room);
        if (c.sequence) {
            EXPECT_EQ(host.notified().type, sequenceType);
            EXPECT_EQ(host.notified().size, sizeof(LV2_Atom_Sequence_Body));
        }
    }
    // With room at last, the set that waited comes, though it has not changed
    // since; then nothing more.
    host.connectNotify(kOneMessage);
    host.run(kBlock);
    EXPECT_EQ(host.notified().size, kOneMessage);
    EXPECT_EQ(written(host), (std::vector<Written>{{kBlock - 1, keySet({60})}}));
    host.run(kBlock);
    EXPECT_TRUE(host.notified().events.empty());
}

// A pedal that moves is told, with the keys, at the end of its block; a block
// in which nothing moves tells nothing.
TEST_F(SoundingKeysTest, ThePedalsPositionsTravelWithTheKeys) {
    Host host(world);
    ASSERT_TRUE(host.ok());
    host.connectNotify(kRoom);
    const lv2notify::Urids urids = lv2notify::mapUrids(host.uridMap());
    host.run(kBlock);  // the first message, owed after activation
    const auto pedalsWritten = [&]() {
        std::vector<lv2notify::Pedals> all;
        for (const OutputEvent& event : host.notified().events) {
            lv2notify::Pedals pedals;
            EXPECT_TRUE(lv2notify::readPedals(
                urids, event.atom.data(), static_cast<std::uint32_t>(event.atom.size()), pedals));
            all.push_back(pedals);
        }
        return all;
    };
    host.run(kBlock, {midi(3, 0xB0, 64, 90), midi(5, 0xB0, 66, 127), midi(9, 0xB0, 67, 127)});
    EXPECT_EQ(pedalsWritten(), (std::vector<lv2notify::Pedals>{{90, true, true}}));
    host.run(kBlock);
    EXPECT_TRUE(host.notified().events.empty());
    host.run(kBlock, {midi(0, 0xB0, 121, 0)});
    EXPECT_EQ(pedalsWritten(), (std::vector<lv2notify::Pedals>{{0, false, false}}));
}

// The editor's reader takes exactly the message and refuses what is not one.
TEST(SoundingKeysMessageTest, TheReaderRefusesWhatIsNotAWholeMessage) {
    const lv2notify::Urids urids{1, 2, 3, 4, 5, 6};
    const lv2notify::SoundingKeys keys = keySet({0, 63, 64, 127});
    const lv2notify::SoundingKeysAtom good = lv2notify::makeAtom(urids, keys, {90, true, false});
    lv2notify::SoundingKeys read{};
    ASSERT_TRUE(lv2notify::readAtom(urids, &good, sizeof good, read));
    EXPECT_EQ(read, keys);
    lv2notify::Pedals pedals;
    ASSERT_TRUE(lv2notify::readPedals(urids, &good, sizeof good, pedals));
    EXPECT_EQ(pedals, (lv2notify::Pedals{90, true, false}));
    // A message without the pedals (an older instrument's) still lights the
    // keys, and says nothing of the pedals.
    lv2notify::SoundingKeysAtom older = good;
    older.object.atom.size -= sizeof older.pedalProperty + sizeof older.pedals;
    ASSERT_TRUE(lv2notify::readAtom(urids, &older, sizeof older, read));
    EXPECT_FALSE(lv2notify::readPedals(urids, &older, sizeof older, pedals));
    lv2notify::SoundingKeysAtom ints = good;
    ints.pedalProperty.value.type = 9;
    EXPECT_FALSE(lv2notify::readPedals(urids, &ints, sizeof ints, pedals));
    EXPECT_EQ(pedals, (lv2notify::Pedals{90, true, false}));

    struct Case {
        const char* what;
        void (*spoil)(lv2notify::SoundingKeysAtom&);
        std::uint32_t size;
    };
    const Case cases[] = {
        {"cut short", [](lv2notify::SoundingKeysAtom&) {}, sizeof good - 1},
        {"size beyond the buffer", [](lv2notify::SoundingKeysAtom& a) { a.object.atom.size += 8; },
         sizeof good},
        {"size field huge", [](lv2notify::SoundingKeysAtom& a) { a.object.atom.size = ~0u; },
         sizeof good},
        {"another atom type", [](lv2notify::SoundingKeysAtom& a) { a.object.atom.type = 9; },
         sizeof good},
        {"another object type", [](lv2notify::SoundingKeysAtom& a) { a.object.body.otype = 9; },
         sizeof good},
        {"another property", [](lv2notify::SoundingKeysAtom& a) { a.property.key = 9; },
         sizeof good},
        {"value claims too much",
         [](lv2notify::SoundingKeysAtom& a) { a.property.value.size = ~0u; }, sizeof good},
        {"not a vector", [](lv2notify::SoundingKeysAtom& a) { a.property.value.type = 9; },
         sizeof good},
        {"ints, not longs", [](lv2notify::SoundingKeysAtom& a) { a.vector.child_type = 9; },
         sizeof good},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lv2notify::SoundingKeysAtom spoilt = good;
        c.spoil(spoilt);
        lv2notify::SoundingKeys untouched = keySet({1});
        EXPECT_FALSE(lv2notify::readAtom(urids, &spoilt, c.size, untouched));
        EXPECT_EQ(untouched, keySet({1}));
    }
}

}  // namespace
}  // namespace lv2test
