// The instrument's settings of the editor's second row: every control of the
// whole instrument in the table of controls that the first row (program,
// volume, bend range) does not show, in the table's order. A whole-number
// control is a stepper, a choice of two a switch, any other a slider; each moves on a grid fine enough
// to set what a musician hears and coarse enough that what is shown is what is
// written. Thread: any, for every function.
#pragma once

#include <string>

#include "plugin/controls/control_table.h"
#include "plugin/keyboard/key_names.h"

namespace editor {

struct SettingList {
    controls::Control controls[controls::kControlCount];
    int count = 0;
};

// The second row's controls.
SettingList settingControls();

// Whether a control is set with a slider, or with a switch between its two
// values (else with a stepper).
bool isSlider(controls::Control control);
bool isSwitch(controls::Control control);

// One step of the control: 1 for whole numbers, 0.1 for hertz and decibels, a
// hundredth of the range otherwise.
double settingStep(controls::Control control);

// A value on the control's grid inside its range; NaN the default.
float quantizedSetting(controls::Control control, float value);

// The value as shown: "64", "440.0 Hz", "0.25"; a sound set by its name in
// `language`.
std::string settingText(controls::Control control, float value,
                        keyboard::Language language = keyboard::Language::kEnglish);

}  // namespace editor
