// The bitmap picture: a painted control showing the top-left part of a bitmap
// resource, unscaled (the main dialog's background). The owner holds one object
// and adds pictures to it; each object keeps its own pictures.
#pragma once

#include <QObject>
#include <QPointer>
#include <vector>

#include "app/ui/painted_static.h"

class CBitmapPicture : public QObject {
  public:
    static constexpr int kCapacity = 20;

    CBitmapPicture() = default;
    // Releases every picture's off-screen image. Thread: UI.
    ~CBitmapPicture() override;
    CBitmapPicture(const CBitmapPicture&) = delete;
    CBitmapPicture& operator=(const CBitmapPicture&) = delete;

    // Positions the control over rect, draws the bitmap into its off-screen image
    // and appends the picture. The control's mouse is taken and ignored. A full
    // table or a null control adds nothing. Thread: UI.
    void Create(CPaintedStatic* control, PixelRect rect, int bitmapId);

    // Presents every picture in table order. Thread: UI.
    void PresentAll();

    // Number of pictures in the table. Thread: UI.
    int count() const { return static_cast<int>(pictures_.size()); }

  private:
    struct Picture {
        QPointer<CPaintedStatic> control;
        int width = 0, height = 0;
    };
    std::vector<Picture> pictures_;
};
