/*
 * Tests that bitmaps loaded by resource id have the expected sizes and pixels, and that an unknown
 * id gives a null image. The button faces are checked pixel by pixel at each colour boundary, and
 * the background's gradient is checked at its corners. The app icon must carry each listed size.
 * CBitmapPicture must copy a bitmap unscaled into a control's offscreen image and show it only
 * after PresentAll. Destroying a CBitmapPicture must release the images it drew.
 */
#include <cstdlib>

#include "app/ui/bitmap_picture.h"
#include "tests/ui/controls/controls_test_support.h"

namespace {

struct FacePixel {
    int x, y;
    QRgb released, pressed;
};

// Colours of the released face; the same names with a P suffix on the next line are the pressed
// face's colours at the same positions.
constexpr QRgb kBand = qRgb(88, 73, 255), kFrame = qRgb(173, 150, 138), kField = qRgb(255, 227, 73);
constexpr QRgb kBandP = qRgb(8, 0, 255), kFrameP = qRgb(137, 103, 55), kFieldP = qRgb(154, 118, 7);

TEST(ResourceBitmaps, ButtonFacesPixelForPixelAtEveryBoundary) {
    testApplication();
    const QImage released = LoadBitmapResource(kButtonReleasedBitmapId);
    const QImage pressed = LoadBitmapResource(kButtonPressedBitmapId);
    ASSERT_EQ(released.size(), QSize(80, 30));
    ASSERT_EQ(pressed.size(), QSize(80, 30));
    // Each point lies just inside a boundary: the band covers x 0..2 and 76..79 and y 0..3 and
    // 26..29; the frame is the one-pixel ring at x 3 and 75, y 4 and 25; the field lies inside it.
    const FacePixel cases[] = {
        {0, 0, kBand, kBandP},    {2, 15, kBand, kBandP},    {79, 29, kBand, kBandP},
        {76, 15, kBand, kBandP},  {40, 3, kBand, kBandP},    {40, 26, kBand, kBandP},
        {3, 4, kFrame, kFrameP},  {3, 15, kFrame, kFrameP},  {75, 25, kFrame, kFrameP},
        {40, 4, kFrame, kFrameP}, {40, 25, kFrame, kFrameP}, {75, 4, kFrame, kFrameP},
        {4, 5, kField, kFieldP},  {74, 24, kField, kFieldP}, {40, 15, kField, kFieldP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        EXPECT_EQ(pixel(released, c.x, c.y), c.released);
        EXPECT_EQ(pixel(pressed, c.x, c.y), c.pressed);
    }
    // Exactly three colours: no blending anywhere.
    int field = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 80; ++x) {
            const QRgb p = pixel(released, x, y);
            // ASSERT stops at the first stray colour, so a blended image reports one pixel instead
            // of hundreds.
            ASSERT_TRUE(p == kBand || p == kFrame || p == kField) << x << "," << y;
            field += p == kField;
        }
    }
    // The field spans x 4..74 (71 columns) and y 5..24 (20 rows), so 1420 pixels.
    EXPECT_EQ(field, 71 * 20);
}

TEST(ResourceBitmaps, BackgroundRunsFromCharcoalToBlue) {
    const QImage background = LoadBitmapResource(kBackgroundBitmapId);
    ASSERT_EQ(background.size(), QSize(800, 600));
    // Compares each channel within a tolerance; a tolerance of 0 demands the exact colour.
    auto near = [](QRgb p, int r, int g, int b, int tolerance) {
        return std::abs(qRed(p) - r) <= tolerance && std::abs(qGreen(p) - g) <= tolerance &&
               std::abs(qBlue(p) - b) <= tolerance;
    };
    EXPECT_TRUE(near(background.pixel(0, 0), 39, 37, 42, 0));
    EXPECT_TRUE(near(background.pixel(150, 40), 39, 37, 42, 3));
    EXPECT_TRUE(near(background.pixel(799, 0), 14, 64, 132, 2));
    EXPECT_TRUE(near(background.pixel(799, 599), 7, 72, 160, 2));
    // Smooth: neighbours along the top row never jump.
    for (int x = 1; x < 800; ++x) {
        // The blue channel climbs from 42 to about 132 over 799 steps, so no single step may
        // exceed 2.
        EXPECT_LE(std::abs(qBlue(background.pixel(x, 0)) - qBlue(background.pixel(x - 1, 0))), 2);
    }
}

TEST(ResourceBitmaps, UnknownBitmapIsNull) {
    EXPECT_TRUE(LoadBitmapResource(128).isNull());
    EXPECT_TRUE(LoadBitmapResource(0).isNull());
}

TEST(ResourceBitmaps, IconHasEverySize) {
    testApplication();
    const QIcon icon = KorvaneAppIcon();
    for (int size : {16, 32, 48, 64, 128, 256}) {
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
    }
    EXPECT_FALSE(icon.pixmap(32).isNull());
}

class BitmapPictureTest : public ControlsTest {
  protected:
    // One CBitmapPicture serves every control in a test, so its count() grows with each successful
    // Create.
    CBitmapPicture pictures_;
};

TEST_F(BitmapPictureTest, ShowsTheTopLeftPartUnscaled) {
    auto* small = makeControl(1005);
    pictures_.Create(small, {0, 0, 724, 200}, kBackgroundBitmapId);
    // The 800x600 background is clipped to the 724x200 control, not scaled.
    const QImage expected = LoadBitmapResource(kBackgroundBitmapId).copy(0, 0, 724, 200);
    EXPECT_EQ(small->offscreenImage(), expected);

    // A control larger than its bitmap keeps the rest of its fresh (black) image.
    auto* large = makeControl(1006);
    // An 80x30 bitmap goes into a 100x40 control; (80, 10) and (10, 30) are the first pixels past
    // its right and bottom edges.
    pictures_.Create(large, {0, 0, 100, 40}, kButtonReleasedBitmapId);
    EXPECT_EQ(pixel(large->offscreenImage(), 79, 29), kBand);
    EXPECT_EQ(pixel(large->offscreenImage(), 80, 10), qRgb(0, 0, 0));
    EXPECT_EQ(pixel(large->offscreenImage(), 10, 30), qRgb(0, 0, 0));

    // Create only draws offscreen; nothing reaches the presented image until PresentAll.
    EXPECT_TRUE(small->presentedImage().isNull());
    pictures_.PresentAll();
    EXPECT_EQ(small->presentedImage(), expected);
    EXPECT_EQ(pictures_.count(), 2);
}

TEST_F(BitmapPictureTest, DestroyingTheKindReleasesItsImages) {
    auto* control = makeControl(1005);
    {
        CBitmapPicture pictures;
        pictures.Create(control, {0, 0, 50, 50}, kBackgroundBitmapId);
        // A null control is skipped and not counted.
        pictures.Create(nullptr, {0, 0, 50, 50}, kBackgroundBitmapId);
        EXPECT_EQ(pictures.count(), 1);
    }
    // Destroying the CBitmapPicture at the end of the block clears the offscreen image it drew
    // into.
    EXPECT_TRUE(control->offscreenImage().isNull());
}

}  // namespace
