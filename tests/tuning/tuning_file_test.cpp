// Scale and keyboard map files read from disk: every kind of bad file a user
// may pick gives an error that names the file and, where the fault lies in the
// text, the line; nothing is accepted that could not be played.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "plugin/tuning/tuning_file.h"
#include "tests/tuning/tuning_test_support.h"

namespace tuningtest {
namespace {

using tuning::loadKeyboardMap;
using tuning::loadScale;
using tuning::readTuningFile;

// How makeFile turns a case into a path: text written out, a directory, nothing at all, a named
// pipe, or a file past the size limit.
enum class Kind { kText, kFolder, kMissing, kPipe, kTooLarge };

struct BadFile {
    const char* name;
    Kind kind;
    std::string contents;
    int line;  // 0: the error concerns the whole file
    const char* says;
};

// Made into a path of `folder` as `kind` says.
std::string makeFile(const TempFolder& folder, const BadFile& file) {
    // Every kind uses bad.scl in the folder; the test gives each case a new TempFolder, so nothing
    // from an earlier case is left at that name.
    const std::string path = folder.pathOf("bad.scl");
    switch (file.kind) {
        case Kind::kText:
            return folder.write("bad.scl", file.contents);
        case Kind::kFolder:
            std::filesystem::create_directory(path);
            return path;
        case Kind::kMissing:
            return path;
        case Kind::kPipe:
            // A pipe without a writer: opening it for reading must not wait.
            EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
            return path;
        // A valid eight-byte scale head followed by kMaxTuningFileBytes bytes of '!', which would
        // read as one comment line. Only the size can reject it: the file is over the limit by
        // those eight bytes.
        case Kind::kTooLarge:
            return folder.write("bad.scl",
                                "d\n1\n2/1\n" + std::string(tuning::kMaxTuningFileBytes, '!'));
    }
    // Reached only if kind holds a value outside the five enumerators; nothing has been made at
    // the path then.
    return path;
}

TEST(TuningFile, BadScaleFilesSayWhatAndWhere) {
    const std::string junk(
        "\x7f"
        "ELF\x02\x01\x01\0\0\0\n\x03\0\x3e\0\x01\0\0\0\n",
        20);
    const BadFile cases[] = {
        {"empty", Kind::kText, "", 1, "the file is empty"},
        {"only comments", Kind::kText, "! a\n! b\n", 3, "only comments"},
        {"no count", Kind::kText, "A scale\n", 2, "ends before the note count"},
        {"count is a word", Kind::kText, "d\ntwelve\n", 2, "\"twelve\" is not a whole number"},
        {"count with a fraction", Kind::kText, "d\n12.5\n", 2, "not a whole number"},
        {"count of zero", Kind::kText, "d\n0\n", 2, "at least one pitch"},
        {"negative count", Kind::kText, "d\n-3\n100.0\n", 2, "at least one pitch"},
        {"huge count", Kind::kText, "d\n99999999\n100.0\n", 2, "more than the 4096"},
        {"count beyond 64 bits", Kind::kText, "d\n99999999999999999999999\n", 2, "more than"},
        {"fewer pitches than the count", Kind::kText, "d\n3\n100.0\n! c\n200.0\n", 6,
         "ends after 2 of the 3 pitches the note count on line 2"},
        {"zero ratio", Kind::kText, "d\n2\n0/1\n2/1\n", 3, "\"0/1\" is zero"},
        {"zero whole number", Kind::kText, "d\n1\n0\n", 3, "\"0\" is zero"},
        {"negative ratio", Kind::kText, "d\n2\n-3/2\n2/1\n", 3, "\"-3/2\" is negative"},
        {"negative denominator", Kind::kText, "d\n2\n3/-2\n2/1\n", 3, "is negative"},
        {"1/0", Kind::kText, "d\n2\n1/0\n2/1\n", 3, "\"1/0\" divides by zero"},
        {"ratio too large", Kind::kText, "d\n1\n99999999999999999999/1\n", 3, "too large"},
        {"a word for a pitch", Kind::kText, "d\n1\nfifth\n", 3, "\"fifth\" is not a pitch"},
        {"two decimal points", Kind::kText, "d\n1\n1.2.3\n", 3, "not a pitch"},
        {"an exponent", Kind::kText, "d\n1\n1.0e3\n", 3, "not a pitch"},
        {"cents out of range", Kind::kText, "d\n1\n2000000.0\n", 3, "out of range"},
        {"period at 1/1", Kind::kText, "d\n2\n100.0\n1/1\n", 4, "period"},
        {"period below 1/1", Kind::kText, "d\n1\n-1200.0\n", 3, "period"},
        {"binary junk", Kind::kText, junk, 2, "not a whole number"},
        {"junk without a line break", Kind::kText, std::string(4000, '\xC3'), 2,
         "ends before the note count"},
        {"a folder", Kind::kFolder, "", 0, "is a folder"},
        {"a file that is gone", Kind::kMissing, "", 0, "no such file"},
        {"a pipe", Kind::kPipe, "", 0, "not a regular file"},
        {"too large", Kind::kTooLarge, "", 0, "larger than the 1048576 bytes"},
    };
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case, so the folder, pipe and missing cases never meet a file made by
        // another case.
        TempFolder folder;
        const std::string path = makeFile(folder, c);
        const auto scale = loadScale(path);
        ASSERT_FALSE(scale.ok());
        const tuning::TuningError& error = scale.error();
        EXPECT_EQ(error.file, path);
        EXPECT_EQ(error.line, c.line);
        EXPECT_NE(error.message.find(c.says), std::string::npos) << error.message;
        const std::string where =
            c.line > 0 ? path + ", line " + std::to_string(c.line) + ": " : path + ": ";
        EXPECT_EQ(error.text().rfind(where, 0), 0u) << error.text();
        EXPECT_TRUE(printable(error.message)) << error.message;
    }
}

// readTuningFile accepts a file of exactly the limit and refuses one byte more, naming the limit
// in the message. An empty path fails, and so does a path holding a NUL, passed with its full
// length of 15.
TEST(TuningFile, ReadsUpToItsLimitAndNoFurther) {
    TempFolder folder;
    const std::string path = folder.write("limit.kbm", std::string(16, 'a'));
    const auto exact = readTuningFile(path, 16);
    ASSERT_TRUE(exact.ok()) << exact.error().text();
    EXPECT_EQ(exact.value(), std::string(16, 'a'));
    const auto over = readTuningFile(path, 15);
    ASSERT_FALSE(over.ok());
    EXPECT_NE(over.error().message.find("larger than the 15 bytes"), std::string::npos);
    EXPECT_FALSE(readTuningFile("").ok());
    EXPECT_FALSE(readTuningFile(std::string("limit.kbm\0other", 15)).ok());
}

TEST(TuningFile, LoadsAKeyboardMapAndNamesItInErrors) {
    TempFolder folder;
    // A map of size 0 with period 0 has no entries and is still accepted.
    const auto map = loadKeyboardMap(folder.write("good.kbm", "0\n0\n127\n60\n69\n440.0\n0\n"));
    ASSERT_TRUE(map.ok()) << map.error().text();
    EXPECT_EQ(map.value().referenceNote, 69);

    const std::string bad = folder.write("bad.kbm", "12\n0\n127\n60\n69\n-440.0\n12\n");
    const auto error = loadKeyboardMap(bad);
    ASSERT_FALSE(error.ok());
    EXPECT_EQ(error.error().text().rfind(bad + ", line 6: ", 0), 0u) << error.error().text();
}

}  // namespace
}  // namespace tuningtest
