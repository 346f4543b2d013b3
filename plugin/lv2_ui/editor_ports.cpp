/*
 * Converts the raw floats a host sends on the instrument's ports into the values the editor shows.
 * Most conversions pass straight to the control table or the port helpers; only strength is
 * clamped and rounded here.
 */
#include "plugin/lv2_ui/editor_ports.h"

#include <cmath>

namespace editor {

int displayTreatment(float value) {
    return controls::integerValue(controls::Control::kTreatment, value);
}

float quantizedStrength(float value) {
    if (std::isnan(value)) {
        return lv2ports::kStrengthDefault;
    }
    if (value <= lv2ports::kStrengthMin) {
        return lv2ports::kStrengthMin;
    }
    if (value >= lv2ports::kStrengthMax) {
        return lv2ports::kStrengthMax;
    }
    // Rounds to the 0.1 grid: 2.34 gives lround(23.4) = 23, then 2.3. NaN is caught first because
    // it fails both range tests and would reach lround.
    return static_cast<float>(std::lround(value * 10.0f)) / 10.0f;
}

float displayStrength(float value) {
    return quantizedStrength(value);
}

float displayVolume(float value) {
    return controls::clampedValue(controls::Control::kVolume, value);
}

int displayBendRange(float value) {
    return lv2ports::bendRangeFromPort(value);
}

int displayProgram(float value) {
    return lv2ports::programFromPort(value);
}

}  // namespace editor
