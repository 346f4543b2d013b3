// A person starts KorvaneApp, sees its window, prepares a key, hears it, ends
// the program with the power button and finds the preparation at the next
// start.
#include <gtest/gtest.h>

#include <thread>

#include "tests/ui/program/program_fixture.h"

using namespace std::chrono_literals;

namespace {

// The key the test prepares, previews, checks on screen and checks in config.dat; kNote + 2 serves
// later as an untouched neighbour.
constexpr int kNote = 60;

bool near(const Rgb& got, const Rgb& want, int tolerance) {
    // Every channel must lie within tolerance, inclusive. Tolerance 0 demands an exact match; with
    // 12, a got value of (45, 37, 42) against a wanted (39, 37, 42) passes.
    return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
           std::abs(got.b - want.b) <= tolerance;
}

}  // namespace

// Reads all fixed colours from one screenshot taken right after start-up, then opens the help
// window through its button and the about box through the context menu, and ends with the power
// button.
TEST_F(ProgramTest, WindowShowsItsControlsTheHelpAndTheAboutBox) {
    ASSERT_TRUE(startProgram());
    const Screenshot shot = screenshot();
    ASSERT_GT(shot.width, 0);
    struct Case {
        const char* what;
        ClientPoint at;
        Rgb colour;
        int tolerance;
    };
    // Every case is exact except the background, whose gradient allows 12 per channel. The gap
    // point x = 54 lies left of channel 2's cell, where ChannelCellPoint(1) gives x = 58.
    const Case cases[] = {
        {"power button's outer band", {11, 161}, {88, 73, 255}, 0},
        {"power button's frame", {13, 170}, {173, 150, 138}, 0},
        {"power button's field, clear of the label", {82, 184}, {255, 227, 73}, 0},
        {"help button's outer band", {708, 188}, {88, 73, 255}, 0},
        {"white key C4", KeyPoint(60), {255, 255, 255}, 0},
        {"black key C#4", KeyPoint(61), {0, 0, 0}, 0},
        {"lowest key A0", KeyPoint(21), {255, 255, 255}, 0},
        {"channel 1, on", ChannelCellPoint(0), {150, 255, 150}, 0},
        {"channel 16, on", ChannelCellPoint(15), {150, 255, 150}, 0},
        {"gap between channels 1 and 2", {10 + 44, 130}, {150, 200, 150}, 0},
        {"background, top left", {3, 3}, {39, 37, 42}, 12},
    };
    for (const Case& c : cases) {
        // The failure message reads the pixel again, from the same screenshot, to show what was
        // found.
        EXPECT_TRUE(near(pixel(shot, c.at), c.colour, c.tolerance))
            << c.what << ": got " << pixel(shot, c.at).r << "," << pixel(shot, c.at).g << ","
            << pixel(shot, c.at).b;
    }
    // The gradient turns blue towards the right.
    const Rgb right = pixel(shot, {720, 100});
    // At x = 720 the blue channel must exceed red by more than 40.
    EXPECT_GT(right.b, right.r + 40);

    clickClient({670, 175});  // "　 ﾍﾙﾌﾟ"
    const auto help = x_.findWindow("KorvaneApp ヘルプ", 10s);
    EXPECT_TRUE(help) << "the help window did not open";
    // The command ran while the pressed face showed; afterwards the face is
    // released again.
    std::this_thread::sleep_for(300ms);
    // The point on the help button's outer band must show the released colour, the same one the
    // outer bands show at start-up.
    EXPECT_EQ(pixel(screenshot(), {632, 161}), (Rgb{88, 73, 255}));
    // When the help window never appeared, the failure is already recorded and the Escape step is
    // skipped.
    if (help) {
        x_.key(*help, "Escape");
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(x_.windowExists("KorvaneApp ヘルプ")) << "Escape closes the help window";
    }

    // Button 3 opens the context menu.
    clickClient({400, 150}, 3);  // the context menu of the window
    std::this_thread::sleep_for(500ms);
    // One Down and then Return pick the entry that opens the about box; the test depends on that
    // entry's position in the menu.
    x_.key(window_, "Down Return");
    const auto about = x_.findWindow("KorvaneAppのﾊﾞｰｼﾞｮﾝ情報", 10s);
    ASSERT_TRUE(about) << "the about box did not open";
    x_.key(*about, "Escape");
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(x_.windowExists("KorvaneAppのﾊﾞｰｼﾞｮﾝ情報"));
    const auto status = pressPower(5s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
}

TEST_F(ProgramTest, PreparedKeyIsHeardSavedAndShownAtTheNextStart) {
    // What the instrument plays for the key, treated and untreated, rendered
    // on a virtual clock.
    const std::vector<std::int16_t> treated =
        RenderTreatedNote(kNote, 2, 3.0f, 64, kWavRate, 2 * kWavRate);
    const std::vector<std::int16_t> plain =
        RenderTreatedNote(kNote, 0, 2.0f, 64, kWavRate, 2 * kWavRate);
    const std::vector<std::size_t> treatedOnsets = FindOnsets(treated, 200.0, kWavRate / 2);
    const std::vector<std::size_t> plainOnsets = FindOnsets(plain, 200.0, kWavRate / 2);
    // The judge uses front() of both onset lists, so each must be non-empty.
    ASSERT_FALSE(treatedOnsets.empty());
    ASSERT_FALSE(plainOnsets.empty());

    // Set inside the scenario, so a retried recording overwrites the earlier timing.
    long long tookMs = 0;
    const std::string problems = recordAndJudge(
        [&] {
            ASSERT_TRUE(startProgram());
            // "ボルト" is two entries down from "無変更"; one page up moves the
            // slider from 20 to 30.
            prepareKey(kNote, 2, 1);
            // While the program runs, the prepared key shows pure green.
            EXPECT_EQ(pixel(screenshot(), KeyPoint(kNote)), (Rgb{0, 255, 0}))
                << "the chosen key stays marked";
            const auto pressed = std::chrono::steady_clock::now();
            const auto status = pressPower(5s);
            ASSERT_TRUE(status) << "the program did not end";
            EXPECT_EQ(*status, 0);
            tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - pressed)
                         .count();
        },
        [&]() -> std::string {
            // One sound, about a second long, that is the treated key.
            const std::vector<std::int16_t> heard = recording();
            const std::vector<std::size_t> onsets = FindOnsets(heard, 200.0, kWavRate / 2);
            // The recording must hold exactly one sound: the preview made in the dialog, and
            // nothing while the program shuts down.
            if (onsets.size() != 1) {
                return std::to_string(onsets.size()) + " sounds instead of the one preview";
            }
            const std::size_t onset = onsets.front();
            // Both likeness scores compare a quarter second starting at each onset.
            const std::size_t span = kWavRate / 4;
            const double likeTreated =
                AlignedSimilarity(heard, onset, treated, treatedOnsets.front(), span);
            const double likePlain =
                AlignedSimilarity(heard, onset, plain, plainOnsets.front(), span);
            // The preview must match the treated rendering by at least 0.98 and beat the plain one
            // by at least 0.2. With likeTreated 0.99, likePlain may be at most 0.79.
            if (likeTreated < 0.98 || likePlain > likeTreated - 0.2) {
                return "the preview is not the bolt-treated key (likeness " +
                       std::to_string(likeTreated) + ", to the untreated key " +
                       std::to_string(likePlain) + ")";
            }
            // 1.3 s after the onset, the RMS over 4410 frames must have fallen below a quarter of
            // the RMS at the onset.
            if (Rms(heard, onset + kWavRate * 13 / 10, 4410) >= Rms(heard, onset, 4410) / 4) {
                return "the key was not released after a second";
            }
            return "";
        });
    EXPECT_EQ(problems, "");
    // Measured from the power click to the exit seen by waitExit.
    EXPECT_LT(tookMs, 2500) << "the power button should end the program within about a second";

    const std::optional<SettingsBlock> config = readConfig();
    ASSERT_TRUE(config) << "config.dat was not written";
    // ASSERT stops at the first wrong default, so one bad file does not print 127 failures.
    for (int note = 0; note < 128; ++note) {
        if (note == kNote) {
            EXPECT_EQ(config->methods[note], 2);
            EXPECT_EQ(config->ranges[note], 3.0f);
        } else {
            ASSERT_EQ(config->methods[note], 0) << note;
            ASSERT_EQ(config->ranges[note], 2.0f) << note;
        }
    }

    // The next start shows the key in the bolt colour.
    ASSERT_TRUE(startProgram("second.wav"));
    // On the next start the key shows the colour for method 2, and the neighbour two keys up stays
    // white.
    EXPECT_EQ(pixel(screenshot(), KeyPoint(kNote)), (Rgb{150, 100, 100}));
    EXPECT_EQ(pixel(screenshot(), KeyPoint(kNote + 2)), (Rgb{255, 255, 255}));
    // Escape closes the main window like its close box: the same shutdown.
    x_.key(window_, "Escape");
    const auto second = x_.waitExit(program_, 5s);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, 0);
    ASSERT_TRUE(readConfig());
    // The second shutdown must write the preparation back unchanged.
    EXPECT_EQ(readConfig()->methods[kNote], 2);
}
