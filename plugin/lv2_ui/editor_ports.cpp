#include "plugin/lv2_ui/editor_ports.h"

#include <cmath>

namespace editor {

namespace {

int clampedInteger(float value, int highest, int fallback) {
    if (std::isnan(value)) {
        return fallback;
    }
    if (value <= 0.0f) {
        return 0;
    }
    if (value >= static_cast<float>(highest)) {
        return highest;
    }
    return static_cast<int>(std::lround(value));
}

}  // namespace

int displayTreatment(float value) {
    return clampedInteger(value, lv2ports::kTreatmentMax, 0);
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
    return static_cast<float>(std::lround(value * 10.0f)) / 10.0f;
}

float displayStrength(float value) {
    return quantizedStrength(value);
}

float displayVolume(float value) {
    if (std::isnan(value)) {
        return lv2ports::kVolumeDefaultDb;
    }
    if (value < lv2ports::kVolumeMinDb) {
        return lv2ports::kVolumeMinDb;
    }
    if (value > lv2ports::kVolumeMaxDb) {
        return lv2ports::kVolumeMaxDb;
    }
    return value;
}

int displayBendRange(float value) {
    return clampedInteger(value, lv2ports::kBendRangeMax, lv2ports::kBendRangeDefault);
}

int displayProgram(float value) {
    return clampedInteger(value, kProgramMax, 0);
}

}  // namespace editor
