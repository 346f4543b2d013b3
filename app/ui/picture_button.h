// Picture buttons: painted controls with a released and a pressed face and a
// left-aligned label. All buttons live in one class-wide table and share one
// pair of callbacks; a button's control index is its position in that table.
#pragma once

#include <QString>

#include "app/ui/painted_static.h"

class CPictureButton {
  public:
    using Callback = void (*)(int index);
    static constexpr int kCapacity = 64;
    // The label's colour and its rectangle, (2, 2)-(210, 28), cut at the image.
    static constexpr QRgb kLabelColour = 0xFF006400;

    CPictureButton() = default;
    // Releases every button's off-screen image and empties the table. Thread: UI.
    ~CPictureButton();
    CPictureButton(const CPictureButton&) = delete;
    CPictureButton& operator=(const CPictureButton&) = delete;

    // Stores the callbacks for every button, then adds the first button. The press
    // callback runs while the pressed face is showing. Thread: UI.
    void Create(Callback onPress, Callback onRelease, CPaintedStatic* control, PixelRect rect,
                const QString& label, int releasedBitmapId, int pressedBitmapId, int index);
    // Positions the control, sets its index, draws the button released into its
    // off-screen image and appends it. index must be the button's table position
    // (0, 1, 2, ... in creation order). A full table or a null control adds
    // nothing. Thread: UI.
    void AddButton(CPaintedStatic* control, PixelRect rect, const QString& label,
                   int releasedBitmapId, int pressedBitmapId, int index);

    // The first button whose control index is `index` takes the text and is
    // redrawn into its off-screen image only (the next presentation shows it). An
    // unknown index changes nothing. Thread: UI (other threads queue the call).
    void SetLabel(int index, const QString& text);

    // Presents every button in table order. Thread: UI.
    void PresentAll();

    // Number of buttons in the table; the label of button `position` (empty if
    // there is none). Thread: UI.
    static int count();
    static QString label(int position);
};
