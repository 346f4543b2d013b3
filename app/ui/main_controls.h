// The main dialog's ten painted controls and the four kinds that draw them,
// laid out in the dialog's fixed 724 x 200 client area. The dialog and the
// layout preview both build them through this class, so they look the same.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include <QPointer>

#include "app/ui/bitmap_picture.h"
#include "app/ui/keyboard_picture.h"
#include "app/ui/painted_static.h"
#include "app/ui/picture_button.h"
#include "app/ui/toggle_grid.h"

enum ButtonIndex { BTN_POWER = 0, BTN_MIDI, BTN_SAVE, BTN_LOAD, BTN_RESET, BTN_RANDOM, BTN_HELP };

// Receivers connected to the kinds' press signals, for owners that are no
// QObject (the layout preview, tests); a QObject owner connects to the kinds
// itself. Empty ones are left out.
struct MainControlCallbacks {
    std::function<void(int index)> onButton;
    std::function<void(int note)> onKey;
    std::function<void(int row, int column)> onCell;
};

class MainControls {
  public:
    static constexpr int kClientWidth = 724, kClientHeight = 200;
    static constexpr int kFirstControlId = 1005, kLastControlId = 1014;
    static constexpr int kBackgroundId = 1005, kKeyboardId = 1008, kGridId = 1009;
    static constexpr int kButtonCount = 7;
    static constexpr int kLowNote = 21, kHighNote = 108;
    static constexpr int kChannels = 16;

    struct ButtonLayout {
        int controlId;
        PixelRect rect;
        const char* label;  // UTF-8
    };
    // Buttons 0..6 in index order.
    static const std::array<ButtonLayout, kButtonCount>& buttonLayouts();
    static constexpr PixelRect kKeyboardRect{10, 10, 714, 100};
    static constexpr PixelRect kGridRect{10, 120, 714, 140};

    MainControls();
    ~MainControls();
    MainControls(const MainControls&) = delete;
    MainControls& operator=(const MainControls&) = delete;

    // Creates the ten CPaintedStatic children of `dialog` (ids 1005..1014), then
    // the background (bitmap 129 over the client rectangle), buttons 0..6 (faces
    // 130/131; a release does nothing), keyboard view 0 over notes 21..108
    // (control 1008's index set to 0) and the channel grid (1 row, "CH1".."CH16";
    // a release does nothing), and connects the callbacks given. Each control is
    // raised when positioned, so the background ends up beneath the others.
    // Thread: UI.
    void Create(QWidget* dialog, const MainControlCallbacks& callbacks = {});

    // The kind objects; after Destroy they are fresh, empty objects. Thread: UI.
    CBitmapPicture& background();
    CPictureButton& buttons();
    CKeyboardPicture& keyboard();
    CToggleGrid& grid();
    // Control 1005..1014, or nullptr for another id or before Create. Thread: UI.
    CPaintedStatic* control(int id) const;

    // Presents the background, the buttons, the keyboard views and the grids, in
    // this order (the dialog's paint step). Thread: UI.
    void PresentAll();
    // Deletes the kind objects, releasing every off-screen image: background,
    // buttons, keyboard, grid (also done by the destructor). The controls stay
    // children of the dialog. Thread: UI.
    void Destroy();

  private:
    std::unique_ptr<CBitmapPicture> background_;
    std::unique_ptr<CPictureButton> buttons_;
    std::unique_ptr<CKeyboardPicture> keyboard_;
    std::unique_ptr<CToggleGrid> grid_;
    std::array<QPointer<CPaintedStatic>, kLastControlId - kFirstControlId + 1> controls_;
};
