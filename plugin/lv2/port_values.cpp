#include "plugin/lv2/port_values.h"

#include <algorithm>
#include <cmath>

namespace lv2ports {

float volumeGain(float db) {
    if (std::isnan(db)) {
        db = kVolumeDefaultDb;
    }
    if (db <= kVolumeMinDb) {
        return 0.0f;
    }
    if (db > kVolumeMaxDb) {
        db = kVolumeMaxDb;
    }
    return std::pow(10.0f, db / 20.0f);
}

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

float strengthFromPort(float value) {
    if (std::isnan(value)) {
        return kStrengthDefault;
    }
    if (value < kStrengthMin) {
        return kStrengthMin;
    }
    if (value > kStrengthMax) {
        return kStrengthMax;
    }
    return value;
}

int polyphonyFromPort(float value) {
    return std::max(kPolyphonyMin, clampedInteger(value, kPolyphonyMax, kPolyphonyDefault));
}

namespace {

float clampedOrDefault(float value, float lowest, float highest, float fallback) {
    return std::isnan(value) ? fallback : std::clamp(value, lowest, highest);
}

}  // namespace

float referencePitchFromPort(float value) {
    return clampedOrDefault(value, kReferencePitchMin, kReferencePitchMax, kReferencePitchDefault);
}

float stretchFromPort(float value) {
    return clampedOrDefault(value, kStretchMin, kStretchMax, kStretchDefault);
}

}  // namespace lv2ports
