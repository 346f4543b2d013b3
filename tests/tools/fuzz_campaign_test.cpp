// The fuzz campaign script as CI runs it (--smoke), over stand-in fuzzer
// programs that act out libFuzzer's outcomes. CI keeps only what the script
// prints, so a failed target must say why there, and the exit status must
// tell findings (1) from a broken command or build (2).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

namespace {

struct CampaignCase {
    const char* name;
    // Body of the stand-in fuzzer, a bash script. $prefix is where libFuzzer
    // would write the input of a finding; $replay is 1 for the seed replay.
    const char* fuzzer;
    int status;
    const char* summary;  // expected in the target's summary line
    const char* report;   // expected in the printed report, or null for none
};

constexpr const char* kArgumentParsing = R"sh(
prefix=./ replay=0
for argument in "$@"; do
    case $argument in
        -artifact_prefix=*) prefix=${argument#-artifact_prefix=} ;;
        -runs=0) replay=1 ;;
    esac
done
)sh";

const CampaignCase kCases[] = {
    {"SeedThatCrashesInTheReplay",
     R"sh(if [[ $replay == 1 ]]; then
            echo "INFO: Running with entropic power schedule"
            echo "==41==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x6020"
            echo "    #0 0x55 in readChunk wave_reader.cpp:88"
            echo "SUMMARY: AddressSanitizer: heap-buffer-overflow wave_reader.cpp:88"
            echo crash >"${prefix}crash-5eed"
            exit 1
        fi
        exit 0)sh",
     1, "findings 1", "heap-buffer-overflow on address"},
    {"CrashWhileFuzzing",
     R"sh(echo "#2	INITED cov: 12 ft: 30 corp: 1/4b exec/s: 0 rss: 31Mb"
        [[ $replay == 1 ]] && exit 0
        echo "#900	NEW    cov: 14 ft: 33 corp: 2/9b lim: 4 exec/s: 450 rss: 40Mb"
        echo "treatments.cpp:17:9: runtime error: signed integer overflow"
        echo "SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior treatments.cpp:17:9"
        echo crash >"${prefix}crash-0b5e"
        exit 1)sh",
     1, "cov 14     ft 33      rss 40 MB    findings 1", "runtime error: signed integer overflow"},
    {"CleanRun",
     R"sh(echo "#2	INITED cov: 12 ft: 30 corp: 1/4b exec/s: 0 rss: 31Mb"
        [[ $replay == 1 ]] && exit 0
        echo "#4096	pulse  cov: 15 ft: 41 corp: 3/12b lim: 8 exec/s: 2048 rss: 44Mb"
        echo "Done 5000 runs in 2 second(s)"
        echo "stat::number_of_executed_units: 5000"
        echo "stat::peak_rss_mb:              46"
        exit 0)sh",
     0, "5000 execs (5000 in all runs)  cov 15     ft 41      rss 46 MB    findings 0", nullptr},
};

void PrintTo(const CampaignCase& c, std::ostream* out) {
    *out << c.name;
}

class FuzzCampaignScript : public ::testing::TestWithParam<CampaignCase> {
  protected:
    void SetUp() override {
        build_ = std::filesystem::temp_directory_path() /
                 ("korvane-fuzz-campaign-" + std::to_string(::getpid()) + "-" + GetParam().name);
        std::filesystem::create_directories(build_ / "fuzz");
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(build_, ignored);
    }

    void WriteFuzzer(const std::string& target, const std::string& body) {
        const std::filesystem::path program = build_ / "fuzz" / target;
        std::ofstream(program) << "#!/bin/bash\n" << kArgumentParsing << body << "\n";
        ::chmod(program.c_str(), 0755);
    }

    // Runs the script with stderr folded into what it prints, as CI sees it.
    int Run(const std::string& target, std::string& printed) {
        const std::string command = std::string("bash '") + KORVANE_FUZZ_CAMPAIGN +
                                    "' --smoke --no-build --time 1 --build '" + build_.string() +
                                    "' " + target + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return -1;
        }
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            printed.append(buffer, got);
        }
        const int status = pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::filesystem::path build_;
};

TEST_P(FuzzCampaignScript, PrintsWhyATargetFailed) {
    const CampaignCase& c = GetParam();
    WriteFuzzer("fuzz_wave", c.fuzzer);
    std::string printed;
    EXPECT_EQ(Run("fuzz_wave", printed), c.status) << printed;
    EXPECT_NE(printed.find(c.summary), std::string::npos) << printed;
    if (c.report != nullptr) {
        EXPECT_NE(printed.find(c.report), std::string::npos) << printed;
        // The input that failed is named, so it can be replayed.
        EXPECT_NE(printed.find((build_ / "smoke/fuzz_wave/findings/crash-").string()),
                  std::string::npos)
            << printed;
    } else {
        EXPECT_EQ(printed.find("| "), std::string::npos) << printed;
    }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, FuzzCampaignScript, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
