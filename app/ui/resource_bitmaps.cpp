#include "app/ui/resource_bitmaps.h"

#include <algorithm>
#include <cmath>

#include <QPixmap>

namespace {

constexpr int kBackgroundWidth = 800, kBackgroundHeight = 600;
constexpr int kFaceWidth = 80, kFaceHeight = 30;

struct FaceColours {
    QRgb band, frame, field;
};

// A face: an outer band, a one-pixel frame on x 3..75 / y 4..25 and the field
// inside it; band and frame together cover everything outside the field.
QImage drawFace(const FaceColours& colours) {
    QImage face(kFaceWidth, kFaceHeight, QImage::Format_RGB32);
    for (int y = 0; y < kFaceHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(face.scanLine(y));
        for (int x = 0; x < kFaceWidth; ++x) {
            QRgb colour = colours.band;
            if (x >= 4 && x <= 74 && y >= 5 && y <= 24) {
                colour = colours.field;
            } else if (x >= 3 && x <= 75 && y >= 4 && y <= 25) {
                colour = colours.frame;
            }
            row[x] = colour;
        }
    }
    return face;
}

double smoothstep(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

int mix(int a, int b, double t) {
    return static_cast<int>(std::lround(a + (b - a) * t));
}

// Charcoal over the left quarter, turning to blue along the diagonal towards
// the right and the bottom; the blue itself deepens from the top-right corner
// to the bottom-right one.
QImage drawBackground() {
    constexpr int charcoal[3] = {39, 37, 42};
    constexpr int topRight[3] = {14, 64, 132};
    constexpr int bottomRight[3] = {7, 72, 160};
    QImage image(kBackgroundWidth, kBackgroundHeight, QImage::Format_RGB32);
    for (int y = 0; y < kBackgroundHeight; ++y) {
        const double v = static_cast<double>(y) / (kBackgroundHeight - 1);
        int blue[3];
        for (int c = 0; c < 3; ++c) {
            blue[c] = mix(topRight[c], bottomRight[c], v);
        }
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kBackgroundWidth; ++x) {
            const double u = static_cast<double>(x) / (kBackgroundWidth - 1);
            const double t = smoothstep((u + 0.3 * v - 0.25) / 0.75);
            row[x] = qRgb(mix(charcoal[0], blue[0], t), mix(charcoal[1], blue[1], t),
                          mix(charcoal[2], blue[2], t));
        }
    }
    return image;
}

}  // namespace

QImage LoadBitmapResource(int id) {
    switch (id) {
        case kBackgroundBitmapId:
            return drawBackground();
        case kButtonReleasedBitmapId:
            return drawFace({qRgb(88, 73, 255), qRgb(173, 150, 138), qRgb(255, 227, 73)});
        case kButtonPressedBitmapId:
            return drawFace({qRgb(8, 0, 255), qRgb(137, 103, 55), qRgb(154, 118, 7)});
        default:
            return QImage();
    }
}

QIcon KorvaneAppIcon() {
    // The icons are compiled into this static library; naming the resource here
    // keeps the linker from dropping it.
    Q_INIT_RESOURCE(korvane_icons);
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/korvane-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

void InstallKorvaneFonts() {
    QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"));
    QFont::insertSubstitution(QStringLiteral("MS PGothic"), QStringLiteral("IPAPGothic"));
    QFont::insertSubstitution(QStringLiteral("ＭＳ ゴシック"), QStringLiteral("IPAGothic"));
    QFont::insertSubstitution(QStringLiteral("MS Gothic"), QStringLiteral("IPAGothic"));
    QFont::insertSubstitution(QStringLiteral("MS Shell Dlg"), QStringLiteral("IPAPGothic"));
}

QFont OffscreenDefaultFont() {
    QFont font(QStringLiteral("IPAPGothic"));
    font.setPixelSize(16);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}
