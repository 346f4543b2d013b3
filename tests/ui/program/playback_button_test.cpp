// A person plays a MIDI file and watches the playback button: it reads
// "　 停止" while the file plays, and "　 再生" after they stop it and after the
// file ends on its own.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "tests/midi/player_fixture.h"
#include "tests/ui/program/button_faces.h"
#include "tests/ui/program/program_fixture.h"

using namespace std::chrono_literals;

namespace {

const std::string kStartLabel = " MIDI再生";
const std::string kStopLabel = "\u3000 停止";
const std::string kPlayLabel = "\u3000 再生";

// C4 every half second for `seconds` (120 beats a minute, 96 ticks a beat).
void writeSong(const std::filesystem::path& path, int seconds) {
    TrackBytes track;
    track.tempo(0, 500000);
    for (int beat = 0; beat < seconds * 2; ++beat) {
        track.event(beat == 0 ? 0 : 24, {0x90, 60, 100}).event(24, {0x80, 60, 0});
    }
    track.endOfTrack(0);
    const std::vector<std::uint8_t> file = formatZeroFile(96, track);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
}

class PlaybackButtonTest : public ProgramTest {
  protected:
    // The label whose face button 1 shows now, or what it resembles most.
    std::string shownLabel() {
        const ButtonFace shown = MidiButtonOnScreen(screenshot(), originX_, originY_);
        std::string closest;
        int fewest = kButtonWidth * kButtonHeight + 1;
        for (const std::string& label : {kStartLabel, kStopLabel, kPlayLabel}) {
            const int differing = DifferingPixels(shown, faces_.at(label));
            if (differing == 0) {
                return label;
            }
            if (differing < fewest) {
                fewest = differing;
                closest = label;
            }
        }
        return "no label's face (" + std::to_string(fewest) + " pixels differ from \"" + closest +
               "\")";
    }
    void chooseFile(const std::filesystem::path& song) {
        clickClient(kMidiButton);
        const std::optional<std::string> open = x_.findWindow("開く", 10s);
        ASSERT_TRUE(open) << "the file dialog did not open";
        std::this_thread::sleep_for(300ms);
        x_.type(*open, song.string());
        x_.key(*open, "Return");
    }

    std::map<std::string, ButtonFace> faces_ = {
        {kStartLabel, RenderMidiButtonFace(kStartLabel)},
        {kStopLabel, RenderMidiButtonFace(kStopLabel)},
        {kPlayLabel, RenderMidiButtonFace(kPlayLabel)},
    };
};

TEST_F(PlaybackButtonTest, ShowsStopWhilePlayingAndPlayAfterAStopAndAfterTheEnd) {
    const auto longSong = folder_ / "long.mid";
    const auto shortSong = folder_ / "short.mid";
    writeSong(longSong, 20);
    writeSong(shortSong, 2);
    ASSERT_TRUE(startProgram());
    // The faces drawn here are the ones the window draws.
    ASSERT_EQ(shownLabel(), kStartLabel) << "at start-up";

    chooseFile(longSong);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(shownLabel(), kStopLabel) << "while the file plays";

    clickClient(kMidiButton);
    std::this_thread::sleep_for(2500ms);  // the stop waits for the playback to wind down
    EXPECT_EQ(shownLabel(), kPlayLabel) << "after the stop";

    chooseFile(shortSong);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(shownLabel(), kStopLabel) << "while the second file plays";
    std::this_thread::sleep_for(4s);
    EXPECT_EQ(shownLabel(), kPlayLabel) << "after the file's own end";

    const auto status = pressPower(5s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
}

}  // namespace
