/*
 * Places every part of the editor in a window of a given size and answers the other code's
 * questions about where things are. The constructor fills all the public rectangles once. It works
 * top to bottom: the three steppers, the rows of settings, then the files and pedals row. It then
 * works bottom up: the key panel and the status line, with the keyboard and the chooser taking the
 * space left between. The other methods only read those rectangles. hit() maps a point to a
 * target, damageRects() turns a Damage into rectangles to redraw, and the *At and *X pairs convert
 * between a track's x and a control's value.
 */
#include "plugin/lv2_ui/editor_layout.h"

#include <algorithm>

#include "plugin/lv2_ui/editor_ports.h"
#include "plugin/lv2_ui/editor_settings.h"

namespace editor {

namespace {

// Splits a box into a down button on the left, an up button on the right and the value between.
// Each button is as wide as the row is tall, unless that would be more than a third of the width.
// For example, 300 by 30 gives buttons 30 wide and a value 240 wide, while 60 by 30 gives 20, 20
// and 20.
StepControl stepControl(double x, double y, double w, double h) {
    StepControl c;
    c.box = {x, y, w, h};
    const double button = std::min(h, w / 3);
    c.down = {x, y, button, h};
    c.up = {x + w - button, y, button, h};
    c.value = {x + button, y, w - 2 * button, h};
    return c;
}

}  // namespace

// Sizes below 1 are raised to 1 so the scale and the divisions below stay positive. scale_ is the
// smaller of the two ratios, so margins and rows follow the tighter dimension: twice the default
// width at the default height still gives scale 1.
EditorLayout::EditorLayout(double width, double height)
    : width_(std::max(width, 1.0)), height_(std::max(height, 1.0)) {
    scale_ = std::min(width_ / kDefaultWidth, height_ / kDefaultHeight);
    const double margin = 8.0 * scale_;
    const double row = 30.0 * scale_;
    const double inner = width_ - 2 * margin;

    // The instrument's controls, left to right, proportional to the width.
    const double gap = margin;
    // Two gaps separate the three steppers, and their shares of 0.42, 0.27 and 0.31 add up to 1,
    // so bend ends exactly at the right margin.
    const double controlsWidth = inner - 2 * gap;
    double x = margin;
    program = stepControl(x, margin, controlsWidth * 0.42, row);
    x += program.box.w + gap;
    volume = stepControl(x, margin, controlsWidth * 0.27, row);
    x += volume.box.w + gap;
    bend = stepControl(x, margin, controlsWidth * 0.31, row);

    // The instrument's settings below them, in rows of kSettingsPerRow; a
    // slider, which shows its value beside its track, is wider than a stepper.
    constexpr double kSliderWeight = 1.35;
    const SettingList list = settingControls();
    const double small = margin / 2;
    double settingsY = margin + row + small;
    // Each row is split by weights: a slider or a switch counts 1.35 and a stepper counts 1. The
    // row's unit width is the inner width, less the gaps of a full row, divided by the total
    // weight.
    for (int first = 0; first < list.count; first += kSettingsPerRow) {
        const int last = std::min(list.count, first + kSettingsPerRow);
        double weights = 0.0;
        for (int i = first; i < last; ++i) {
            const bool wide = isSlider(list.controls[i]) || isSwitch(list.controls[i]);
            weights += wide ? kSliderWeight : 1.0;
        }
        // A short last row keeps about the widths of a full one.
        weights = weights * kSettingsPerRow / (last - first);
        const double unit = (inner - (kSettingsPerRow - 1) * gap) / weights;
        if (first > 0) {
            settingsY += row + small;
        }
        x = margin;
        for (int i = first; i < last; ++i) {
            SettingControl setting;
            setting.control = list.controls[i];
            setting.slider = isSlider(setting.control);
            setting.toggle = isSwitch(setting.control);
            const double w = unit * (setting.slider || setting.toggle ? kSliderWeight : 1.0);
            // A switch gets zero-sized down and up rectangles at its corner. Its two options split
            // the space to the right of the caption equally, less a pad on the right, and are
            // inset by the pad top and bottom.
            if (setting.toggle) {
                // The caption on the left, the two values side by side.
                setting.step.box = {x, settingsY, w, row};
                setting.step.value = {x, settingsY, w * 0.26, row};
                setting.step.down = {x, settingsY, 0, 0};
                setting.step.up = {x, settingsY, 0, 0};
                const double pad = row * 0.12;
                const double left = setting.step.value.right();
                const double half = (x + w - pad - left) / 2;
                setting.options[0] = {left, settingsY + pad, half, row - 2 * pad};
                setting.options[1] = {left + half, settingsY + pad, half, row - 2 * pad};
            } else if (setting.slider) {
                // The caption and value on the left, the track on the right.
                setting.step.box = {x, settingsY, w, row};
                // The caption and value take 62% of the width. The track starts 0.4 row past them,
                // ends 0.4 row before the box's right edge, and is 0.4 row tall, centred in the
                // row.
                setting.step.value = {x, settingsY, w * 0.62, row};
                setting.step.down = {x, settingsY, 0, 0};
                setting.step.up = {x, settingsY, 0, 0};
                const double trackX = setting.step.value.right() + row * 0.4;
                setting.track = {trackX, settingsY + row * 0.3, x + w - row * 0.4 - trackX,
                                 row * 0.4};
            } else {
                setting.step = stepControl(x, settingsY, w, row);
            }
            settings.push_back(setting);
            x += w + gap;
        }
    }
    // With no settings, the files row comes straight after the steppers.
    const double settingsBottom = list.count > 0 ? settingsY + row : margin + row;

    // The tuning files and the pedals' marks, in a row of their own.
    const double filesY = settingsBottom + small;
    {
        // The width is divided as if for two file controls at weight 1.35 each and the pedals at
        // weight 1. The pedals then take whatever is left after the loop, up to the right margin.
        const double unit = (inner - 2 * gap) / (2 * kSliderWeight + 1.0);
        x = margin;
        for (FileControl& file : files) {
            const double w = unit * kSliderWeight;
            // Each button is square but at most a sixth of the file's width. Clear sits at the
            // right edge, choose sits just left of it, and the path text fills the rest.
            const double button = std::min(row, w / 6);
            file.box = {x, filesY, w, row};
            file.clear = {x + w - button, filesY, button, row};
            file.choose = {file.clear.x - button, filesY, button, row};
            file.value = {x, filesY, file.choose.x - x, row};
            x += w + gap;
        }
        pedals = {x, filesY, margin + inner - x, row};
        const double pad = row * 0.15;
        // There is one pad before each mark and one after the last, so the marks and pads fill the
        // pedals' width exactly.
        const double markWidth = (pedals.w - (kPedalCount + 1) * pad) / kPedalCount;
        for (int i = 0; i < kPedalCount; ++i) {
            pedalMarks[i] = {pedals.x + pad + i * (markWidth + pad), filesY + pad, markWidth,
                             row - 2 * pad};
        }
    }
    const double controlsBottom = filesY + row;

    // The selected key's panel along the bottom.
    const double panelY = height_ - margin - row;
    x = margin;
    // The panel is laid out from the bottom margin up, with no regard to the controls above.
    // clearAll takes whatever width is left up to the right margin rather than a fixed share.
    const double available = inner - 8 * small;
    noteName = {x, panelY, available * 0.07, row};
    x += noteName.w + small;
    for (Rect& button : treatments) {
        button = {x, panelY, available * 0.11, row};
        x += button.w + small;
    }
    strength = {x, panelY, available * 0.27, row};
    x += strength.w + small;
    clearAll = {x, panelY, width_ - margin - x, row};
    // The track leaves room on its left for the figure.
    const double figure = strength.w * 0.42;
    strengthTrack = {strength.x + figure, strength.y + row * 0.3, strength.w - figure - row * 0.3,
                     row * 0.4};

    const double statusHeight = 22.0 * scale_;
    status = {margin, panelY - small - statusHeight, inner, statusHeight};
    // The keyboard fills the space between the files row and the status line. Its height is at
    // least 1 even when the window is too short, and then it can overlap the parts around it.
    const double keyboardTop = controlsBottom + margin;
    keyboard = {margin, keyboardTop, inner, std::max(status.y - small - keyboardTop, 1.0)};

    // The chooser covers the keyboard and the status line together, with its title, field and list
    // stacked inside. The list gets whatever height remains, but never less than zero.
    chooser = {keyboard.x, keyboard.y, keyboard.w, status.bottom() - keyboard.y};
    const double line = 22.0 * scale_;
    chooserTitle = {chooser.x + small, chooser.y + small, chooser.w - 2 * small, line};
    chooserField = {chooserTitle.x, chooserTitle.bottom() + small, chooserTitle.w, row * 0.9};
    chooserList = {chooserTitle.x, chooserField.bottom() + small, chooserTitle.w,
                   std::max(chooser.bottom() - small - chooserField.bottom() - small, 0.0)};
    chooserRow = line;

    // The key shapes come back in the keyboard's own coordinates and are shifted by its origin, so
    // keys_.find and keys_.hit then work in window coordinates.
    keys_ = keyboard::layoutPianoKeys(kLowestKey, kHighestKey, keyboard.w, keyboard.h);
    for (keyboard::KeyShape& key : keys_.keys) {
        key.left += keyboard.x;
        key.right += keyboard.x;
        key.top += keyboard.y;
        key.bottom += keyboard.y;
    }
}

// A note with no key shape gives an empty Rect. The pad grows with the scale plus 1: at scale 1
// the area reaches 4 past the key on every side.
Rect EditorLayout::keyArea(int note) const {
    const keyboard::KeyShape* key = keys_.find(note);
    if (key == nullptr) {
        return {};
    }
    // The selection outline is drawn up to 3 units outside the key.
    const double pad = 3.0 * scale_ + 1.0;
    return {key->left - pad, key->top - pad, key->right - key->left + 2 * pad,
            key->bottom - key->top + 2 * pad};
}

// Runs from the window's top to 2 below the last settings row, or below the steppers when there
// are no settings.
Rect EditorLayout::controlsArea() const {
    // Every row of settings, the last one included.
    const double bottom =
        settings.empty() ? program.box.bottom() : settings.back().step.box.bottom();
    return {0, 0, width_, bottom + 2};
}

// Starts where controlsArea ends, so the two areas never overlap, and ends 2 below the pedals.
Rect EditorLayout::filesArea() const {
    const double top = controlsArea().bottom();
    return {0, top, width_, pedals.bottom() + 2 - top};
}

Rect EditorLayout::panelArea() const {
    return {0, noteName.y - 2, width_, noteName.h + 4};
}

// Appends to rects without clearing it. Full damage gives one window-sized rectangle and skips
// every other flag. Each damaged key adds its own padded area, and these areas may overlap their
// neighbours.
void EditorLayout::damageRects(const Damage& damage, std::vector<Rect>& rects) const {
    if (damage.all) {
        rects.push_back({0, 0, width_, height_});
        return;
    }
    if (damage.controls) {
        rects.push_back(controlsArea());
    }
    if (damage.chooser) {
        rects.push_back({chooser.x - 1, chooser.y - 1, chooser.w + 2, chooser.h + 2});
    }
    if (damage.files) {
        rects.push_back(filesArea());
    }
    if (damage.status) {
        rects.push_back(status);
    }
    if (damage.panel) {
        rects.push_back(panelArea());
    }
    for (int note = 0; note < 128; ++note) {
        if (damage.keys.test(static_cast<std::size_t>(note))) {
            rects.push_back(keyArea(note));
        }
    }
}

// The order of the checks settles overlaps. A point inside the keyboard but on no key returns an
// empty Hit rather than reaching the checks below. Within each stepper, down and up are tested
// before value.
Hit EditorLayout::hit(double x, double y) const {
    if (keyboard.contains(x, y)) {
        if (const keyboard::KeyShape* key = keys_.hit(x, y)) {
            return {Target::kKey, key->note};
        }
        return {};
    }
    for (int t = 0; t < 5; ++t) {
        if (treatments[t].contains(x, y)) {
            return {Target::kTreatment, t};
        }
    }
    if (strength.contains(x, y)) {
        return {Target::kStrength, 0};
    }
    if (clearAll.contains(x, y)) {
        return {Target::kClearAll, 0};
    }
    struct Step {
        const StepControl& control;
        Target down, value, up;
    };
    const Step steps[] = {
        {program, Target::kProgramDown, Target::kProgram, Target::kProgramUp},
        {volume, Target::kVolumeDown, Target::kVolume, Target::kVolumeUp},
        {bend, Target::kBendDown, Target::kBend, Target::kBendUp},
    };
    for (const Step& step : steps) {
        if (step.control.down.contains(x, y)) {
            return {step.down, 0};
        }
        if (step.control.up.contains(x, y)) {
            return {step.up, 0};
        }
        if (step.control.value.contains(x, y)) {
            return {step.value, 0};
        }
    }
    for (int kind = 0; kind < kFileKinds; ++kind) {
        if (files[kind].choose.contains(x, y)) {
            return {Target::kFileChoose, kind};
        }
        if (files[kind].clear.contains(x, y)) {
            return {Target::kFileClear, kind};
        }
    }
    for (int i = 0; i < static_cast<int>(settings.size()); ++i) {
        const SettingControl& setting = settings[static_cast<std::size_t>(i)];
        // Only a setting whose box holds the point is considered. Past its value rectangle, a
        // slider's part is its track and a switch's part is its options; anywhere else in the box
        // is the setting itself.
        if (!setting.step.box.contains(x, y)) {
            continue;
        }
        if (setting.step.down.contains(x, y)) {
            return {Target::kSettingDown, i};
        }
        if (setting.step.up.contains(x, y)) {
            return {Target::kSettingUp, i};
        }
        if (setting.slider && x >= setting.step.value.right()) {
            return {Target::kSettingTrack, i};
        }
        if (setting.toggle && x >= setting.step.value.right()) {
            return {Target::kSettingSwitch, i};
        }
        return {Target::kSetting, i};
    }
    return {};
}

int EditorLayout::chooserRows() const {
    // Gives the number of whole rows that fit in the list, at least 1. For example, a list 100
    // high with rows of 22 gives 4.
    return chooserRow > 0 ? std::max(1, static_cast<int>(chooserList.h / chooserRow)) : 1;
}

int EditorLayout::chooserRowAt(double x, double y) const {
    if (!chooserList.contains(x, y) || chooserRow <= 0) {
        return -1;
    }
    // A partly visible row below the last whole one gives -1. With the list above, y 95 into it
    // gives row 4, which is not below 4, so it returns -1.
    const int row = static_cast<int>((y - chooserList.y) / chooserRow);
    return row < chooserRows() ? row : -1;
}

float EditorLayout::strengthAt(double x) const {
    // x is not clamped here, so a point left of the track gives t below 0. What the value becomes
    // is left to quantizedStrength.
    const double t = strengthTrack.w > 0 ? (x - strengthTrack.x) / strengthTrack.w : 0.0;
    const double span = lv2ports::kStrengthMax - lv2ports::kStrengthMin;
    return quantizedStrength(static_cast<float>(lv2ports::kStrengthMin + t * span));
}

// Converts back through displayStrength, so the handle sits at the value that is shown rather than
// the raw one.
double EditorLayout::strengthX(float value) const {
    const double span = lv2ports::kStrengthMax - lv2ports::kStrengthMin;
    return strengthTrack.x +
           strengthTrack.w * (displayStrength(value) - lv2ports::kStrengthMin) / span;
}

// Anywhere left of the second option gives the control's minimum, and anywhere else gives its
// maximum. An index out of range gives 0.
float EditorLayout::switchAt(int setting, double x) const {
    if (setting < 0 || setting >= static_cast<int>(settings.size())) {
        return 0.0f;
    }
    const SettingControl& s = settings[static_cast<std::size_t>(setting)];
    const controls::ControlInfo& info = controls::info(s.control);
    return x < s.options[1].x ? info.minimum : info.maximum;
}

float EditorLayout::settingAt(int setting, double x) const {
    if (setting < 0 || setting >= static_cast<int>(settings.size())) {
        return 0.0f;
    }
    const SettingControl& s = settings[static_cast<std::size_t>(setting)];
    const controls::ControlInfo& info = controls::info(s.control);
    // Clamping means dragging past either end gives the minimum or maximum. For example, a track
    // at 100 that is 200 wide, with a range of 0 to 10, gives t 0.25 for x 150, so 2.5 before
    // quantizing.
    const double t = s.track.w > 0 ? std::clamp((x - s.track.x) / s.track.w, 0.0, 1.0) : 0.0;
    return quantizedSetting(
        s.control,
        static_cast<float>(info.minimum + t * (static_cast<double>(info.maximum) - info.minimum)));
}

double EditorLayout::settingX(int setting, float value) const {
    if (setting < 0 || setting >= static_cast<int>(settings.size())) {
        return 0.0;
    }
    const SettingControl& s = settings[static_cast<std::size_t>(setting)];
    const controls::ControlInfo& info = controls::info(s.control);
    const double span = static_cast<double>(info.maximum) - info.minimum;
    // The value is quantized first, so the handle lands on the same steps settingAt produces. A
    // range of zero puts the handle at the track's left end.
    const double t = span > 0 ? (quantizedSetting(s.control, value) - info.minimum) / span : 0.0;
    return s.track.x + s.track.w * t;
}

}  // namespace editor
