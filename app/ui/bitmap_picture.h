// The bitmap picture: a painted control showing the top-left part of a bitmap
// resource, unscaled (the main dialog's background). All pictures live in one
// class-wide table; the owner holds one object and adds pictures to it.
#pragma once

#include "app/ui/painted_static.h"

class CBitmapPicture {
  public:
    static constexpr int kCapacity = 20;

    CBitmapPicture() = default;
    // Releases every picture's off-screen image and empties the table. Thread: UI.
    ~CBitmapPicture();
    CBitmapPicture(const CBitmapPicture&) = delete;
    CBitmapPicture& operator=(const CBitmapPicture&) = delete;

    // Positions the control over rect, draws the bitmap into its off-screen image
    // and appends the picture. The control's mouse is ignored. A full table or a
    // null control adds nothing. Thread: UI.
    void Create(CPaintedStatic* control, PixelRect rect, int bitmapId);

    // Presents every picture in table order. Thread: UI.
    void PresentAll();

    // Number of pictures in the table. Thread: UI.
    static int count();
};
