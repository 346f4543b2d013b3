/*
 * Builds the editor's second row of instrument settings from the control table and decides how
 * each one is set, stepped, snapped and printed. settingStep drives both quantizedSetting and
 * decimals. quantizedSetting snaps a clamped value onto a grid counted from the control's minimum,
 * and settingText prints that snapped value with the figures that decimals gives.
 */
#include "plugin/lv2_ui/editor_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace editor {

namespace {

bool inFirstRow(controls::Control control) {
    return control == controls::Control::kProgram || control == controls::Control::kVolume ||
           control == controls::Control::kBendRange;
}

// The figures after the point that the step needs.
int decimals(controls::Control control) {
    const double step = settingStep(control);
    int digits = 0;
    // Counts how many times the step must be multiplied by ten to reach about 1. A step of 0.02
    // goes 0.02, 0.2, 2, so it gets 2 digits, and a step of 1 gets 0. The 0.999 bound absorbs
    // floating-point error, and the cap of 6 ends the loop for tiny steps.
    for (double s = step; s < 0.999 && digits < 6; s *= 10) {
        ++digits;
    }
    return digits;
}

}  // namespace

SettingList settingControls() {
    SettingList list;
    for (const controls::ControlInfo& info : controls::kControls) {
        // Keeps only the whole instrument's controls that the first row does not show, in the
        // table's order.
        if (info.group == controls::Group::kInstrument && !inFirstRow(info.control)) {
            list.controls[list.count++] = info.control;
        }
    }
    return list;
}

bool isSlider(controls::Control control) {
    return controls::info(control).kind == controls::Kind::kContinuous;
}

bool isSwitch(controls::Control control) {
    const controls::ControlInfo& info = controls::info(control);
    // An enumeration counts as a switch only when its range spans exactly one, which means two
    // values.
    return info.kind == controls::Kind::kEnumeration && info.maximum - info.minimum == 1.0f;
}

double settingStep(controls::Control control) {
    const controls::ControlInfo& info = controls::info(control);
    if (info.kind != controls::Kind::kContinuous) {
        return 1.0;
    }
    if (info.unit == controls::Unit::kHertz || info.unit == controls::Unit::kDecibel) {
        return 0.1;
    }
    // This is a hundredth of the range: 0..1 gives 0.01 and -1..1 gives 0.02.
    return (static_cast<double>(info.maximum) - info.minimum) / 100.0;
}

float quantizedSetting(controls::Control control, float value) {
    const controls::ControlInfo& info = controls::info(control);
    const float clamped = controls::clampedValue(control, value);
    if (info.kind != controls::Kind::kContinuous) {
        return clamped;
    }
    const double step = settingStep(control);
    // Steps are counted from the minimum, so the grid starts at the control's own minimum. With
    // minimum 0 and step 0.01, the value 0.456 gives round(45.6) = 46, which is 0.46. The clamp
    // keeps a value rounded up near the top inside the range.
    const double steps = std::round((static_cast<double>(clamped) - info.minimum) / step);
    return std::clamp(static_cast<float>(info.minimum + steps * step), info.minimum, info.maximum);
}

std::string settingText(controls::Control control, float value, keyboard::Language language) {
    if (control == controls::Control::kSoundSet) {
        const int set = controls::integerValue(control, value);
        return language == keyboard::Language::kJapanese
                   ? controls::kSoundSetNamesJapanese[set]
                   : controls::kSoundSetNamesEnglish[set];
    }
    const char* unit = controls::info(control).unit == controls::Unit::kHertz     ? " Hz"
                       : controls::info(control).unit == controls::Unit::kDecibel ? " dB"
                                                                                  : "";
    char text[48];
    // Prints the snapped value, not the raw one, so the text shows what would be written.
    std::snprintf(text, sizeof text, "%.*f%s", decimals(control),
                  static_cast<double>(quantizedSetting(control, value)), unit);
    return text;
}

}  // namespace editor
