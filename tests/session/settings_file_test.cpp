/*
 * Checks the settings file layer: whole-block reads and writes, the existence test, and
 * CSettingsFile's load on creation and write on destruction. Each test runs in its own temporary
 * folder, compares raw bytes rather than field values, and reads reports from the message recorder
 * by code prefix. The cases cover exact round trips, short and long files, unopenable paths,
 * writes that fail partway, reads that cannot get memory, and kept permissions. Listing the folder
 * afterwards shows that a failed write left nothing behind.
 */
#include "app/session/settings_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "app/session/preparations.h"
#include "app/session/settings_block.h"
#include "tests/host/host_test_support.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes, with no text translation.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes blockBytes(const SettingsBlock& block) {
    // Compares object representations, so NaN payloads and -0 are checked bit for bit, which float
    // equality could not do.
    const auto* p = reinterpret_cast<const unsigned char*>(&block);
    return Bytes(p, p + sizeof block);
}

// A block that no default could be mistaken for, with values the dialog never
// produces: foreign methods, NaN with a payload, negative zero, infinities.
SettingsBlock unusualBlock() {
    SettingsBlock block{};
    for (int n = 0; n < kNoteCount; ++n) {
        // Worked example: n = 60 gives method 220 and range 12.2.
        block.methods[n] = n * 37 - 2000;
        block.ranges[n] = static_cast<float>(n) * 0.37f - 10.0f;
    }
    block.methods[0] = std::numeric_limits<int32_t>::min();
    block.methods[1] = 5;
    block.methods[2] = -1;
    const uint32_t nanPayload = 0x7FC12345u;
    // memcpy sets the exact bit pattern, which the payload check needs.
    std::memcpy(&block.ranges[0], &nanPayload, 4);
    block.ranges[1] = -0.0f;
    block.ranges[2] = std::numeric_limits<float>::infinity();
    block.ranges[3] = -std::numeric_limits<float>::max();
    block.ranges[4] = std::numeric_limits<float>::denorm_min();
    return block;
}

class SettingsFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name keep concurrent runs and tests apart. remove_all clears
        // anything an earlier crash left behind.
        dir_ = fs::temp_directory_path() /
               ("korvane-session-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path file(const std::string& name) const { return dir_ / name; }
    // Names in the folder, to find temporaries left behind.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            names.push_back(e.path().filename().string());
        }
        // Sorted so the listing can be compared with an exact vector.
        std::sort(names.begin(), names.end());
        return names;
    }
    bool reported(const std::string& code) const {
        for (const auto& text : messages_.texts()) {
            // rfind from position 0 is a prefix test on the report text.
            if (text.rfind("GENE" + code, 0) == 0) {
                return true;
            }
        }
        return false;
    }

    fs::path dir_;
    MessageRecorder messages_;
};

TEST_F(SettingsFileTest, BlockRoundTripsBitForBit) {
    const SettingsBlock saved = unusualBlock();
    const fs::path path = file("saved.dat");
    ASSERT_EQ(WriteWholeBlock(path, &saved, kSettingsBlockBytes), 1);
    EXPECT_EQ(readBytes(path), blockBytes(saved));

    SettingsBlock loaded;
    ResetPreparations(loaded);
    ASSERT_EQ(ReadWholeBlock(path, &loaded, kSettingsBlockBytes), 1);
    EXPECT_EQ(blockBytes(loaded), blockBytes(saved));
    EXPECT_TRUE(messages_.texts().empty());
    EXPECT_EQ(entries(), std::vector<std::string>{"saved.dat"});
}

TEST_F(SettingsFileTest, ResetBlockIsZerosThenFloatTwo) {
    SettingsBlock block = unusualBlock();
    ResetPreparations(block);
    const fs::path path = file("config.dat");
    ASSERT_EQ(WriteWholeBlock(path, &block, kSettingsBlockBytes), 1);

    // The expected layout is 128 zero methods (512 bytes) followed by 128 floats of 2.0, whose
    // little-endian bytes are 00 00 00 40.
    Bytes expected(512, 0);
    for (int n = 0; n < 128; ++n) {
        expected.insert(expected.end(), {0x00, 0x00, 0x00, 0x40});
    }
    EXPECT_EQ(readBytes(path), expected);
}

TEST_F(SettingsFileTest, ShortAndLongFiles) {
    const Bytes source = blockBytes(unusualBlock());
    for (size_t length : {size_t{0}, size_t{1}, size_t{512}, size_t{1023}, size_t{1024},
                          size_t{1025}, size_t{4096}}) {
        SCOPED_TRACE(length);
        messages_.clear();
        Bytes content(length);
        for (size_t i = 0; i < length; ++i) {
            // Bytes past the block are filled with the low byte of their index, so any read beyond
            // 1024 bytes would show.
            content[i] = i < source.size() ? source[i] : static_cast<unsigned char>(i);
        }
        const fs::path path = file("settings.dat");
        writeBytes(path, content);

        SettingsBlock block;
        ResetPreparations(block);
        const Bytes defaults = blockBytes(block);
        ASSERT_EQ(ReadWholeBlock(path, &block, kSettingsBlockBytes), 1);

        Bytes expected = defaults;
        // Worked example: a 512-byte file replaces only the methods, so the ranges keep their 2.0
        // defaults. Anything past 1024 bytes is ignored.
        std::copy_n(source.begin(), std::min<size_t>(length, 1024), expected.begin());
        EXPECT_EQ(blockBytes(block), expected);
        // A short file is still loaded as far as it goes but gives exactly one report. A full or
        // longer file gives none.
        if (length < 1024) {
            ASSERT_EQ(messages_.texts().size(), 1u);
            EXPECT_TRUE(reported("0100000A"));
        } else {
            EXPECT_TRUE(messages_.texts().empty());
        }
    }
}

// An unopenable file fails the action with its report; the process goes on.
TEST_F(SettingsFileTest, UnopenableFilesFailWithoutTouchingTheBlock) {
    fs::create_directories(file("folder"));
    for (const fs::path& path :
         {file("folder"), file("missing.dat"), file("no-folder") / "x.dat"}) {
        SCOPED_TRACE(path);
        messages_.clear();
        const SettingsBlock before = unusualBlock();
        SettingsBlock block = before;
        // A folder counts as not existing, just like a missing file or a missing parent.
        EXPECT_EQ(FileExists(path), 0);
        EXPECT_EQ(ReadWholeBlock(path, &block, kSettingsBlockBytes), 0);
        EXPECT_EQ(blockBytes(block), blockBytes(before));
        ASSERT_EQ(messages_.texts().size(), 1u);
        EXPECT_TRUE(reported("01000007"));
    }
    writeBytes(file("present.dat"), {1, 2, 3});
    EXPECT_EQ(FileExists(file("present.dat")), 1);
}

TEST_F(SettingsFileTest, FailedWriteLeavesNoFileBehind) {
    const SettingsBlock block = unusualBlock();
    fs::create_directories(file("occupied") / "inside");
    // The cases are an occupied folder, a missing parent and an empty path. Each must fail with
    // the report and leave the folder listing unchanged.
    for (const fs::path& path : {file("occupied"), file("no-folder") / "config.dat", fs::path()}) {
        SCOPED_TRACE(path);
        messages_.clear();
        EXPECT_EQ(WriteWholeBlock(path, &block, kSettingsBlockBytes), 0);
        EXPECT_TRUE(reported("01000007"));
    }
    EXPECT_TRUE(fs::is_directory(file("occupied") / "inside"));
    EXPECT_EQ(entries(), std::vector<std::string>{"occupied"});
}

// A disk that fills up midway: the file size limit makes the write stop after
// 300 bytes, as a full file system would.
TEST_F(SettingsFileTest, WriteThatFailsMidwayKeepsThePreviousFile) {
    const fs::path path = file("config.dat");
    SettingsBlock previous;
    ResetPreparations(previous);
    ASSERT_EQ(WriteWholeBlock(path, &previous, kSettingsBlockBytes), 1);

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Ignores SIGXFSZ so that exceeding the limit makes the write fail instead of ending the
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 300;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const SettingsBlock next = unusualBlock();
    const int result = WriteWholeBlock(path, &next, kSettingsBlockBytes);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result, 0);
    EXPECT_TRUE(reported("01000007"));
    // The old bytes remain and no side file is left, so the earlier file is never replaced by a
    // partial one.
    EXPECT_EQ(readBytes(path), blockBytes(previous));
    EXPECT_EQ(entries(), std::vector<std::string>{"config.dat"});
}

// The catalogue's own out-of-memory report ends the process; a settings file
// that cannot get its memory must fail its action and let the program go on.
// A ceiling on the address space makes a block as large as a settings size can
// be impossible to read aside.
TEST_F(SettingsFileTest, ReadWithoutMemoryFailsAndTheProgramGoesOn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves more address space than any ceiling leaves";
#else
    const fs::path path = file("config.dat");
    writeBytes(path, Bytes(1024, 7));
    const SettingsBlock before = unusualBlock();
    SettingsBlock block = before;

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &old), 0);
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    ASSERT_TRUE(statm >> pages);
    rlimit ceiling = old;
    // statm's first field is the current size in pages. The ceiling adds 256 MiB, well below the
    // INT32_MAX bytes requested.
    ceiling.rlim_cur = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + (256u << 20);
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &ceiling), 0);
    // Larger than the block: the allocation fails before any byte is copied.
    const int result = ReadWholeBlock(path, &block, std::numeric_limits<std::int32_t>::max());
    ::setrlimit(RLIMIT_AS, &old);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(blockBytes(block), blockBytes(before));
    ASSERT_EQ(messages_.texts().size(), 1u);
    EXPECT_TRUE(reported("01000002"));
#endif
}

TEST_F(SettingsFileTest, ReplacingKeepsThePermissions) {
    const fs::path path = file("config.dat");
    writeBytes(path, Bytes(1024, 0));
    // Mode 0640 is set first; replacing the file must keep it rather than use the default mode.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const SettingsBlock block = unusualBlock();
    ASSERT_EQ(WriteWholeBlock(path, &block, kSettingsBlockBytes), 1);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(SettingsFileTest, SettingsFileLoadsAtCreationAndWritesAtEnd) {
    const fs::path path = file("config.dat");
    SettingsBlock block;
    ResetPreparations(block);
    const Bytes defaults = blockBytes(block);
    {
        // Missing: the defaults stay, silently; the end writes them.
        CSettingsFile settings(path, &block, kSettingsBlockBytes, &block);
        EXPECT_EQ(settings.path(), path.string());
        EXPECT_EQ(blockBytes(block), defaults);
        EXPECT_FALSE(fs::exists(path));
        block.methods[60] = 3;
        block.ranges[60] = 4.5f;
    }
    EXPECT_TRUE(messages_.texts().empty());
    ASSERT_EQ(readBytes(path).size(), 1024u);

    SettingsBlock again;
    ResetPreparations(again);
    {
        CSettingsFile settings(path, &again, kSettingsBlockBytes, &again);
        EXPECT_EQ(again.methods[60], 3);
        EXPECT_EQ(again.ranges[60], 4.5f);
        // Load reads the file again over changes made meanwhile.
        again.methods[60] = 0;
        // Load reads the file again, discarding the edit made since construction.
        EXPECT_EQ(settings.Load(), 1);
        EXPECT_EQ(again.methods[60], 3);
    }

    // Separate defaults are copied when the file is missing.
    const SettingsBlock foreign = unusualBlock();
    SettingsBlock target{};
    {
        // With the file missing, the separate defaults are copied into the target.
        CSettingsFile settings(file("other.dat"), &target, kSettingsBlockBytes, &foreign);
        EXPECT_EQ(blockBytes(target), blockBytes(foreign));
    }
}

TEST_F(SettingsFileTest, SettingsFileOverAnUnwritablePathReportsAtTheEnd) {
    fs::create_directories(file("config.dat"));
    SettingsBlock block;
    ResetPreparations(block);
    const Bytes defaults = blockBytes(block);
    {
        // Construction over a folder stays silent, and the failure is reported only when the
        // destructor tries to write.
        CSettingsFile settings(file("config.dat"), &block, kSettingsBlockBytes, &block);
        EXPECT_EQ(blockBytes(block), defaults);
        EXPECT_TRUE(messages_.texts().empty());
    }
    EXPECT_TRUE(reported("01000007"));
    EXPECT_TRUE(fs::is_directory(file("config.dat")));
}

}  // namespace
