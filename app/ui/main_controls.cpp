/*
 * Builds the main dialog's painted controls. Create makes one CPaintedStatic per id from 1005 to
 * 1014, then hands them to the four kind objects (background, buttons, keyboard, grid), which
 * position them and draw into them. Each kind is created lazily by its accessor. Destroy drops the
 * kinds but leaves the static controls with the dialog. PresentAll presents only the kinds that
 * exist.
 */
#include "app/ui/main_controls.h"

#include <cstdio>

#include "app/ui/resource_bitmaps.h"

namespace {

// Creates the object on first use, so an accessor never returns a dangling reference, also after
// Destroy reset it.
template <typename T>
T& ensure(std::unique_ptr<T>& kind) {
    if (!kind) {
        kind = std::make_unique<T>();
    }
    return *kind;
}

}  // namespace

const std::array<MainControls::ButtonLayout, MainControls::kButtonCount>&
MainControls::buttonLayouts() {
    static const std::array<ButtonLayout, kButtonCount> layouts = {{
        {1006, {10, 160, 90, 190}, "\u3000 電源"},
        {1007, {125, 160, 205, 190}, " MIDI再生"},
        {1010, {210, 160, 290, 190}, " 設定保存"},
        {1011, {295, 160, 375, 190}, " 設定読込"},
        {1012, {410, 160, 490, 190}, "\u3000 ﾘｾｯﾄ"},
        {1013, {495, 160, 575, 190}, "\u3000 自動"},
        {1014, {630, 160, 710, 190}, "\u3000 ﾍﾙﾌﾟ"},
    }};
    return layouts;
}

MainControls::MainControls() = default;

MainControls::~MainControls() {
    Destroy();
}

void MainControls::Create(QWidget* dialog, const MainControlCallbacks& callbacks) {
    if (dialog == nullptr) {
        return;
    }
    // Ids map to slots by subtracting kFirstControlId: id 1005 is slot 0 and 1014 is slot 9.
    for (int id = kFirstControlId; id <= kLastControlId; ++id) {
        controls_[id - kFirstControlId] = new CPaintedStatic(dialog, id);
    }

    background().Create(control(kBackgroundId), {0, 0, kClientWidth, kClientHeight},
                        kBackgroundBitmapId);

    const auto& layouts = buttonLayouts();
    for (int i = 0; i < kButtonCount; ++i) {
        const ButtonLayout& layout = layouts[i];
        const QString label = QString::fromUtf8(layout.label);
        buttons().AddButton(control(layout.controlId), layout.rect, label, kButtonReleasedBitmapId,
                            kButtonPressedBitmapId, i);
    }

    keyboard().Create(control(kKeyboardId), kKeyboardRect, kLowNote, kHighNote);
    if (CPaintedStatic* keys = control(kKeyboardId)) {
        keys->index = 0;
    }

    // Each name takes a kNameCellBytes cell of a zeroed buffer, and snprintf keeps every cell
    // terminated; for example, channel index 15 writes "CH16" at offset 15 * kNameCellBytes.
    char names[CToggleGrid::kMaxRows * CToggleGrid::kNameRowBytes] = {};
    for (int channel = 0; channel < kChannels; ++channel) {
        std::snprintf(names + channel * CToggleGrid::kNameCellBytes, CToggleGrid::kNameCellBytes,
                      "CH%d", channel + 1);
    }
    grid().Create(control(kGridId), kGridRect, 1, kChannels, names);

    // Only non-empty callbacks are connected, so a signal never calls an empty std::function.
    if (callbacks.onButton) {
        QObject::connect(&buttons(), &CPictureButton::pressed, callbacks.onButton);
    }
    if (callbacks.onKey) {
        QObject::connect(&keyboard(), &CKeyboardPicture::keyPressed, callbacks.onKey);
    }
    if (callbacks.onCell) {
        QObject::connect(&grid(), &CToggleGrid::cellPressed, callbacks.onCell);
    }
}

CBitmapPicture& MainControls::background() {
    return ensure(background_);
}

CPictureButton& MainControls::buttons() {
    return ensure(buttons_);
}

CKeyboardPicture& MainControls::keyboard() {
    return ensure(keyboard_);
}

CToggleGrid& MainControls::grid() {
    return ensure(grid_);
}

CPaintedStatic* MainControls::control(int id) const {
    if (id < kFirstControlId || id > kLastControlId) {
        return nullptr;
    }
    // The QPointer yields null once its widget is deleted, and the slot is empty before Create.
    return controls_[id - kFirstControlId].data();
}

void MainControls::PresentAll() {
    // Tests the pointers rather than calling the accessors, so presenting never creates a kind
    // that was not made.
    if (background_) {
        background_->PresentAll();
    }
    if (buttons_) {
        buttons_->PresentAll();
    }
    if (keyboard_) {
        keyboard_->PresentAll();
    }
    if (grid_) {
        grid_->PresentAll();
    }
}

void MainControls::Destroy() {
    background_.reset();
    buttons_.reset();
    keyboard_.reset();
    grid_.reset();
}
