// The plug-in's ports and what their values mean. Port symbols are part of
// every saved session and preset: their numbering and names never change.
//
// Hosts may write anything into a control port (automation curves overshoot,
// broken sessions hold NaN), so every value is clamped here to the nearest one
// the port allows before anything else reads it. Thread: any, for every function.
#pragma once

#include <cstdint>

#include "plugin/engine/preparation_treatments.h"

namespace lv2ports {

constexpr std::uint32_t kMidiIn = 0;
constexpr std::uint32_t kOutLeft = 1;
constexpr std::uint32_t kOutRight = 2;
constexpr std::uint32_t kVolume = 3;
constexpr std::uint32_t kBendRange = 4;
constexpr std::uint32_t kProgram = 5;
constexpr std::uint32_t kFirstKeyPort = 6;
constexpr int kKeyCount = 128;
// Ports added later follow the keys' ports, each after the one before.
// Atom output: the keys that sound, for the editor (plugin/lv2/notify_message.h).
constexpr std::uint32_t kNotify = kFirstKeyPort + 2 * kKeyCount;
constexpr std::uint32_t kPolyphony = kNotify + 1;
// Atom input: patch:Set and patch:Get of the tuning files (plugin/lv2/patch_messages.h).
constexpr std::uint32_t kControl = kPolyphony + 1;
// Atom output: patch:Set of the tuning files in use, answering patch:Get and
// announcing every change.
constexpr std::uint32_t kPatchOut = kControl + 1;
constexpr std::uint32_t kReferencePitch = kPatchOut + 1;
constexpr std::uint32_t kStretch = kReferencePitch + 1;
constexpr std::uint32_t kPortCount = kStretch + 1;

// The ports that a host connects to one float each.
constexpr bool isControlPort(std::uint32_t port) {
    return port >= kVolume && port < kPortCount && port != kNotify && port != kControl &&
           port != kPatchOut;
}

// Key `key` has its treatment at kFirstKeyPort + 2 * key and its strength right after.
constexpr std::uint32_t treatmentPort(int key) {
    return kFirstKeyPort + 2 * static_cast<std::uint32_t>(key);
}
constexpr std::uint32_t strengthPort(int key) {
    return treatmentPort(key) + 1;
}

constexpr float kVolumeMinDb = -70.0f;  // silence
constexpr float kVolumeMaxDb = 6.0f;
constexpr float kVolumeDefaultDb = 0.0f;
constexpr int kBendRangeMax = 12;
constexpr int kBendRangeDefault = 2;
constexpr int kTreatmentMax = 4;
constexpr float kStrengthMin = 1.0f;
constexpr float kStrengthMax = 5.0f;
constexpr float kStrengthDefault = 2.0f;
constexpr int kPolyphonyMin = 16;
constexpr int kPolyphonyMax = 128;
constexpr int kPolyphonyDefault = 64;
constexpr float kReferencePitchMin = 415.0f;  // Hz, A4
constexpr float kReferencePitchMax = 466.0f;
constexpr float kReferencePitchDefault = 440.0f;
constexpr float kStretchMin = 0.0f;
constexpr float kStretchMax = 1.0f;
constexpr float kStretchDefault = 0.0f;

// Gain of a volume port value: 0 dB is exactly 1, the bottom of the range (and
// anything below it) is silence, NaN is the default.
float volumeGain(float db);

// The integer ports: rounded to the nearest integer in 0..highest; NaN gives
// `fallback`, infinities the nearer end.
int clampedInteger(float value, int highest, int fallback);

inline int bendRangeFromPort(float value) {
    return clampedInteger(value, kBendRangeMax, kBendRangeDefault);
}
inline PreparationMethod treatmentFromPort(float value) {
    return static_cast<PreparationMethod>(clampedInteger(value, kTreatmentMax, 0));
}
// 1.0..5.0, NaN the default.
float strengthFromPort(float value);
// The number of voices in use: rounded into kPolyphonyMin..kPolyphonyMax, NaN the default.
int polyphonyFromPort(float value);
// A4 in Hz, 415..466, NaN the default.
float referencePitchFromPort(float value);
// 0..1, NaN the default.
float stretchFromPort(float value);

}  // namespace lv2ports
