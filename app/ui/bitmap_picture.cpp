#include "app/ui/bitmap_picture.h"

#include <QPainter>

#include "app/ui/resource_bitmaps.h"

CBitmapPicture::~CBitmapPicture() {
    for (Picture& picture : pictures_) {
        if (picture.control) {
            picture.control->releaseOffscreen();
        }
    }
}

void CBitmapPicture::Create(CPaintedStatic* control, PixelRect rect, int bitmapId) {
    if (control == nullptr || count() >= kCapacity) {
        return;
    }
    control->position(rect);
    // Taken, so that a press on it is no one else's; the picture does nothing with it.
    control->releaseMouse();
    connect(control, &CPaintedStatic::mousePressed, this, [] {});
    connect(control, &CPaintedStatic::mouseReleased, this, [] {});

    Picture& picture = pictures_.emplace_back();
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
    for (Picture& picture : pictures_) {
        if (picture.control) {
            picture.control->Present();
        }
    }
}
