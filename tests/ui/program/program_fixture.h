// The built KorvaneApp in a real X server, started in an empty folder with the
// wav backend, as a person starts it; and the same instrument rendered on a
// virtual clock, to compare what the program played with what it should play.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/session/settings_block.h"
#include "tests/ui/program/wav_analysis.h"
#include "tests/ui/program/x_session.h"

// Client-area positions of the main window's controls.
struct ClientPoint {
    int x, y;
};
inline constexpr ClientPoint kPowerButton{50, 175};
inline constexpr ClientPoint kMidiButton{165, 175};

// A point inside key `note` of the keyboard (white keys low, black keys high).
ClientPoint KeyPoint(int note);
// A point inside channel cell `channel` (0..15), clear of its name.
ClientPoint ChannelCellPoint(int channel);

class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Starts KorvaneApp in the test's folder, recording into `wavName`, and
    // waits for its window. False (with a failure) when it does not appear.
    bool startProgram(const std::string& wavName = "out.wav");
    // Ends it as a person would with the power button; the exit status, or
    // nullopt when it did not end within `timeout`.
    std::optional<int> pressPower(std::chrono::milliseconds timeout);

    void clickClient(ClientPoint point, int button = 1);
    Rgb pixel(const Screenshot& shot, ClientPoint point) const;
    Screenshot screenshot() { return x_.screenshot(); }
    // Prepares `note` in its dialog: `downs` steps down the list from the
    // current entry, `pageUps` pages up on the slider, then "設置"; waits for the
    // preview to end and closes the dialog with Escape.
    void prepareKey(int note, int downs, int pageUps);

    // Whether the program said, as it ended, that its sound fell behind: the
    // recording then holds skipped or repeated stretches, because the machine
    // (or the virtual machine under it) stalled the program for longer than a
    // render period.
    bool soundFellBehind() const;
    // Runs `scenario` (start the program, act, end it) and judges its recording
    // with `judge`, which returns what is wrong ("" when nothing). A recording
    // that fails while the sound fell behind is made again from an empty
    // folder, three times at most: what a stalled machine recorded is no
    // evidence about the program. The last judgement is returned.
    template <typename Scenario, typename Judge>
    std::string recordAndJudge(Scenario scenario, Judge judge) {
        for (int attempt = 1;; ++attempt) {
            scenario();
            if (::testing::Test::HasFatalFailure()) {
                return "the scenario failed";
            }
            std::string problems = judge();
            if (problems.empty() || !soundFellBehind() || attempt == 3) {
                return problems;
            }
            std::printf("attempt %d: %s, while the sound fell behind; recording again\n", attempt,
                        problems.c_str());
            std::fflush(stdout);
            clearFolder();
        }
    }
    void clearFolder();

    std::optional<SettingsBlock> readConfig() const;
    std::vector<std::int16_t> recording(const std::string& wavName = "out.wav") const;
    void keepScreenshot(const std::string& name);

    XSession x_;
    std::filesystem::path folder_;
    pid_t program_ = -1;
    std::string window_;
    int originX_ = 0, originY_ = 0;
};

// The instrument as the program runs it (Korvane.so in slot 0, program 0), on a
// virtual clock: a treatment for `note`, then the note held for `holdFrames`,
// rendered for `frames` in all.
std::vector<std::int16_t> RenderTreatedNote(int note, int method, float range, int velocity,
                                            std::size_t holdFrames, std::size_t frames);
