// What the editor reads from outside: the notify port's atoms (from a host
// that may pass on anything), the set's program names and the locale.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <lv2/atom/forge.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>

#include "plugin/controls/program_names.h"
#include "plugin/lv2_ui/editor_locale.h"
#include "plugin/lv2_ui/editor_messages.h"
#include "plugin/lv2_ui/editor_ports.h"
#include "tools/lv2kit/atom_forge.h"
#include "tools/lv2kit/urid_map.h"

namespace {

// Forges notify-port messages the way the instrument does, with the same URID map as the editor's
// ids, so both sides agree on every URID.
class SoundingKeysTest : public ::testing::Test {
  protected:
    // The message as the instrument forges it.
    std::vector<std::uint8_t> message(std::int64_t low, std::int64_t high,
                                      const char* otype = editor::kSoundingKeysUri,
                                      const char* childType = LV2_ATOM__Long) {
        lv2kit::AtomForge forge(urids, 256);
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_object(forge.forge(), &frame, 0, urids(otype));
        lv2_atom_forge_key(forge.forge(), urids(editor::kKeysUri));
        const std::int64_t words[2] = {low, high};
        lv2_atom_forge_vector(forge.forge(), sizeof(std::int64_t), urids(childType), 2, words);
        lv2_atom_forge_pop(forge.forge(), &frame);
        return forge.atom();
    }

    lv2kit::UridMap urids;
    // Mapped through the same UridMap as urids, so a URI gets the same URID in the forged messages
    // as in the parser's table.
    editor::Urids ids = editor::Urids::map(*urids.mapFeature());
};

// The low word's bits 0 and 60 give notes 0 and 60. The high word's bits 0 and 63 give notes 64
// and 127. That is four keys, showing that both words are read and bit 63 is kept.
TEST_F(SoundingKeysTest, ReadsBothWordsOfKeys) {
    const auto buffer = message((1ll << 60) | 1, (1ll << 63) | (1ll << 0));
    const auto keys = editor::parseSoundingKeys(ids, buffer.size(), buffer.data());
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->count(), 4u);
    EXPECT_TRUE(keys->test(0) && keys->test(60) && keys->test(64) && keys->test(127));
}

// Checks a null buffer, every prefix shorter than the full message, the wrong otype, the wrong
// vector element type, and a property that claims more bytes than the object holds.
TEST_F(SoundingKeysTest, RejectsWhatIsNotTheMessage) {
    const auto good = message(1, 0);
    EXPECT_FALSE(editor::parseSoundingKeys(ids, good.size(), nullptr));
    for (std::size_t size = 0; size < good.size(); ++size) {
        EXPECT_FALSE(editor::parseSoundingKeys(ids, size, good.data())) << "cut at " << size;
    }
    const auto otherType = message(1, 0, "urn:example:other");
    EXPECT_FALSE(editor::parseSoundingKeys(ids, otherType.size(), otherType.data()));
    const auto ints = message(1, 0, editor::kSoundingKeysUri, LV2_ATOM__Int);
    EXPECT_FALSE(editor::parseSoundingKeys(ids, ints.size(), ints.data()));
    // A property whose size reaches past the object.
    auto lying = good;
    LV2_Atom_Property_Body property;
    std::memcpy(&property, lying.data() + sizeof(LV2_Atom_Object), sizeof property);
    property.value.size = 0xFFFFFF00u;
    std::memcpy(lying.data() + sizeof(LV2_Atom_Object), &property, sizeof property);
    EXPECT_FALSE(editor::parseSoundingKeys(ids, lying.size(), lying.data()));
}

TEST_F(SoundingKeysTest, ReadsThePedalsBesideTheKeys) {
    // Each case is the sustain value (0–127) followed by the sostenuto and soft flags, so both
    // extremes and each flag alone are covered.
    const lv2notify::Pedals cases[] = {{0, false, false},
                                       {64, false, false},
                                       {127, true, false},
                                       {1, false, true},
                                       {127, true, true}};
    for (const lv2notify::Pedals& pedals : cases) {
        // makeAtom takes the notify URIDs, the two key words (here only note 0) and the pedals.
        const lv2notify::SoundingKeysAtom atom = lv2notify::makeAtom(ids.notify, {1, 0}, pedals);
        const auto read = editor::parsePedals(ids, sizeof atom, &atom);
        ASSERT_TRUE(read) << pedals.sustain;
        EXPECT_EQ(*read, pedals) << pedals.sustain << pedals.sostenuto << pedals.soft;
        // Every 4-byte prefix shorter than the whole atom is rejected.
        for (std::uint32_t size = 0; size < sizeof atom; size += 4) {
            EXPECT_FALSE(editor::parsePedals(ids, size, &atom)) << "cut at " << size;
        }
    }
    // An older instrument's message has keys and no pedals: nothing to show.
    const auto keysAlone = message(1, 0);
    EXPECT_TRUE(editor::parseSoundingKeys(ids, keysAlone.size(), keysAlone.data()));
    EXPECT_FALSE(editor::parsePedals(ids, keysAlone.size(), keysAlone.data()));
}

// A tuning failure carries a kind and a reason text. Each parser accepts only its own message, and
// the reason is bounded and cut on whole UTF-8 characters.
TEST_F(SoundingKeysTest, ReadsWhyATuningFileDidNotLoad) {
    lv2notify::TuningFailure failure;
    failure.kind = 1;
    // 25 is the byte length of the reason, without a terminator.
    failure.setReason("bad.kbm, line 3: no count", 25);
    const lv2notify::TuningFailureAtom atom = lv2notify::makeFailureAtom(ids.notify, failure);
    const auto read = editor::parseTuningFailure(ids, sizeof atom, &atom);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kind, 1);
    EXPECT_STREQ(read->reason, "bad.kbm, line 3: no count");
    // Neither message is taken for the other.
    EXPECT_FALSE(editor::parseSoundingKeys(ids, sizeof atom, &atom));
    const lv2notify::SoundingKeysAtom keys = lv2notify::makeAtom(ids.notify, {1, 0});
    EXPECT_FALSE(editor::parseTuningFailure(ids, sizeof keys, &keys));
    // Every 8-byte prefix shorter than the whole atom is rejected.
    for (std::uint32_t size = 0; size < sizeof atom; size += 8) {
        EXPECT_FALSE(editor::parseTuningFailure(ids, size, &atom)) << "cut at " << size;
    }
    lv2notify::TuningFailureAtom otherKind = atom;
    // A kind value of 2 is not accepted.
    otherKind.kind = 2;
    EXPECT_FALSE(editor::parseTuningFailure(ids, sizeof otherKind, &otherKind));
    // A reason without its NUL ends with its bytes.
    lv2notify::TuningFailureAtom unterminated = atom;
    std::memset(unterminated.reason, 'x', sizeof unterminated.reason);
    const auto cut = editor::parseTuningFailure(ids, sizeof unterminated, &unterminated);
    ASSERT_TRUE(cut);
    // The reason is filled with 'x' and has no NUL. The parsed copy still holds all
    // kMaxReasonBytes bytes and ends there, so the copy's buffer is one byte longer than the
    // field.
    EXPECT_EQ(std::strlen(cut->reason), lv2notify::kMaxReasonBytes);

    // A long reason is cut on a whole character.
    std::string longReason(lv2notify::kMaxReasonBytes - 1, 'a');
    // Each é is two bytes in UTF-8. The a's fill bytes 0 to max−2, and the first é would take
    // bytes max−1 and max. Keeping it would exceed the limit, so the cut falls before it, leaving
    // max−1 bytes.
    longReason += "\u00e9\u00e9";
    failure.setReason(longReason.data(), longReason.size());
    EXPECT_EQ(std::strlen(failure.reason), lv2notify::kMaxReasonBytes - 1);
}

// A patch:Set atom for each path, including one with a space, an empty one (which clears the file)
// and a 1000-byte one, is read back to the same kind and path. Any shorter prefix, or a foreign
// parameter, is rejected.
TEST_F(SoundingKeysTest, PatchMessagesOfTheTuningFiles) {
    using editor::FileKind;
    for (const auto& [kind, path] : {std::pair{FileKind::kScale, std::string("/a/b c.scl")},
                                     std::pair{FileKind::kKeymap, std::string()},
                                     std::pair{FileKind::kScale, std::string(1000, 'x')}}) {
        const std::vector<std::uint8_t> set = editor::patchSetAtom(ids, kind, path);
        // The atom is padded to a multiple of 8 bytes, so its stated size may be shorter than the
        // vector.
        ASSERT_EQ(set.size() % 8, 0u);
        LV2_Atom header;
        std::memcpy(&header, set.data(), sizeof header);
        EXPECT_EQ(header.type, urids(LV2_ATOM__Object));
        EXPECT_LE(sizeof header + header.size, set.size());
        const auto named =
            editor::parseNamedFile(ids, static_cast<std::uint32_t>(set.size()), set.data());
        ASSERT_TRUE(named);
        EXPECT_EQ(named->kind, kind);
        EXPECT_EQ(named->path, path);
        // Cut anywhere, it is no message; a parameter not ours is none of ours.
        for (std::uint32_t size = 0; size + 8 <= sizeof header + header.size; size += 8) {
            EXPECT_FALSE(editor::parseNamedFile(ids, size, set.data())) << size;
        }
    }
    // Only the scale parameter's URID is changed, so the message is well formed but names a
    // parameter the editor's ids do not know.
    editor::Urids other = ids;
    other.files[0] = urids("urn:example:other");
    const std::vector<std::uint8_t> foreign = editor::patchSetAtom(other, FileKind::kScale, "/x");
    EXPECT_FALSE(
        editor::parseNamedFile(ids, static_cast<std::uint32_t>(foreign.size()), foreign.data()));
    const std::vector<std::uint8_t> get = editor::patchGetAtom(ids);
    LV2_Atom_Object object;
    ASSERT_EQ(get.size(), sizeof object);
    std::memcpy(&object, get.data(), sizeof object);
    // patch:Get carries no properties: its body is only the object's id and otype.
    EXPECT_EQ(object.atom.size, sizeof object.body);
    EXPECT_EQ(object.body.otype, urids(LV2_PATCH__Get));
}

TEST_F(SoundingKeysTest, MidiAtomCarriesTheMessage) {
    const std::uint8_t on[3] = {0x90, 62, 100};
    const editor::MidiAtom atom = editor::midiAtom(ids, on);
    EXPECT_EQ(atom.atom.type, urids(LV2_MIDI__MidiEvent));
    EXPECT_EQ(atom.atom.size, 3u);
    EXPECT_EQ(std::memcmp(atom.message, on, 3), 0);
    // 8 bytes of header plus 3 of MIDI, the size the host test expects for each write to midi_in.
    EXPECT_EQ(editor::midiAtomSize(), sizeof(LV2_Atom) + 3);
}

// Only lines starting with "P," and holding a name field count. CRLF endings are stripped, the
// header and "S" lines are skipped, and "P,short" has too few fields. A blank name becomes
// "Program 1", from its index among the programs. The Latin-1 byte \xe9 comes back as UTF-8 é, and
// ",extra" is dropped. A missing file gives an empty list.
TEST(ProgramNames, ReadsTheProgramLinesOfTheSet) {
    const auto file = std::filesystem::path(::testing::TempDir()) / "editor_programs.txt";
    {
        std::ofstream out(file, std::ios::binary);
        out << "Program\r\n"
               "P,1.00,2,Grand Piano\r\n"
               "S,0,22,grand_a0.wav\n"
               "P,0.9,2,  \n"  // unnamed
               "P,0.8,2,Clavec\xe9n,extra\n"
               "P,short\n";
    }
    const std::vector<std::string> names = controls::readProgramNames(file);
    EXPECT_EQ(names, (std::vector<std::string>{"Grand Piano", "Program 1", "Clavec\u00e9n"}));
    std::filesystem::remove(file);
    EXPECT_TRUE(controls::readProgramNames(file).empty());
}

TEST(ProgramNames, KeepsAtMostThePortsRange) {
    const auto file = std::filesystem::path(::testing::TempDir()) / "editor_many_programs.txt";
    {
        std::ofstream out(file);
        for (int i = 0; i < 300; ++i) {
            out << "P,1,2,p" << i << "\n";
        }
    }
    // 300 programs are cut to 129, the 0–128 range of the program port.
    EXPECT_EQ(controls::readProgramNames(file).size(), 129u);
    std::filesystem::remove(file);
}

// The arguments are LC_ALL, LC_MESSAGES and LANG, and the first one set decides. An empty string
// counts as unset ("", "", "ja" gives Japanese). Only the language "ja" counts, so "jv_ID" is
// English, and LC_ALL set to English outranks a Japanese LC_MESSAGES.
TEST(EditorLocale, JapaneseWhereTheMessagesLocaleIsJapanese) {
    using keyboard::Language;
    const struct {
        const char *all, *messages, *lang;
        Language want;
    } cases[] = {
        {nullptr, nullptr, nullptr, Language::kEnglish},
        {nullptr, nullptr, "ja_JP.UTF-8", Language::kJapanese},
        {"", "", "ja", Language::kJapanese},
        {nullptr, "C", "ja_JP.UTF-8", Language::kEnglish},  // LC_MESSAGES wins over LANG
        {"ja_JP.UTF-8", "en_GB.UTF-8", "en_GB.UTF-8", Language::kJapanese},
        {"en_US.UTF-8", "ja_JP", "ja_JP", Language::kEnglish},
        {nullptr, nullptr, "jv_ID", Language::kEnglish},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(editor::languageFor(c.all, c.messages, c.lang), c.want)
            << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

}  // namespace
