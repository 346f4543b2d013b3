#include "app/ui/bitmap_picture.h"

#include <array>

#include <QPainter>
#include <QPointer>

#include "app/ui/resource_bitmaps.h"

namespace {

struct Picture {
    QPointer<CPaintedStatic> control;
    int width = 0, height = 0;
};

std::array<Picture, CBitmapPicture::kCapacity> g_pictures;
int g_pictureCount = 0;

void ignoreMouse(int, int, int) {}

}  // namespace

CBitmapPicture::~CBitmapPicture() {
    for (int i = 0; i < g_pictureCount; ++i) {
        if (g_pictures[i].control) {
            g_pictures[i].control->releaseOffscreen();
        }
        g_pictures[i] = Picture{};
    }
    g_pictureCount = 0;
}

void CBitmapPicture::Create(CPaintedStatic* control, PixelRect rect, int bitmapId) {
    if (control == nullptr || g_pictureCount >= kCapacity) {
        return;
    }
    control->position(rect);
    control->onPress = ignoreMouse;
    control->onRelease = ignoreMouse;

    Picture& picture = g_pictures[g_pictureCount++];
    picture.control = control;
    picture.width = control->width();
    picture.height = control->height();

    // The bitmap is copied from its top-left corner, unscaled: a control smaller
    // than the bitmap shows that corner, a larger one keeps the rest as it was.
    const QImage bitmap = LoadBitmapResource(bitmapId);
    QImage& image = control->offscreenImage();
    if (!bitmap.isNull() && !image.isNull()) {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPoint(0, 0), bitmap, QRect(0, 0, picture.width, picture.height));
    }
}

void CBitmapPicture::PresentAll() {
    for (int i = 0; i < g_pictureCount; ++i) {
        if (g_pictures[i].control) {
            g_pictures[i].control->Present();
        }
    }
}

int CBitmapPicture::count() {
    return g_pictureCount;
}
