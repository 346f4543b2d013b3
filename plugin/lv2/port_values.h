// The plug-in's ports and what their values mean. Port symbols are part of
// every saved session and preset: their numbering and names never change.
// The control ports are the controls of plugin/controls/control_table.h, with
// its symbols, names and ranges; this adds their LV2 numbering.
//
// Hosts may write anything into a control port (automation curves overshoot,
// broken sessions hold NaN), so every value is clamped here to the nearest one
// the port allows before anything else reads it. Thread: any, for every function.
#pragma once

#include <cstdint>
#include <optional>

#include "plugin/controls/control_table.h"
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
constexpr std::uint32_t kWidth = kStretch + 1;
constexpr std::uint32_t kSoundSet = kWidth + 1;
constexpr std::uint32_t kResonance = kSoundSet + 1;
constexpr std::uint32_t kPortCount = kResonance + 1;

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

// The port of a control: `key` for a key's control, ignored for the others.
// Only for a control of the table with a key in 0..127.
constexpr std::uint32_t portOf(controls::Control control, int key = 0) {
    switch (control) {
        case controls::Control::kVolume:
            return kVolume;
        case controls::Control::kBendRange:
            return kBendRange;
        case controls::Control::kProgram:
            return kProgram;
        case controls::Control::kTreatment:
            return treatmentPort(key);
        case controls::Control::kStrength:
            return strengthPort(key);
        case controls::Control::kPolyphony:
            return kPolyphony;
        case controls::Control::kReferencePitch:
            return kReferencePitch;
        case controls::Control::kStretch:
            return kStretch;
        case controls::Control::kWidth:
            return kWidth;
        case controls::Control::kSoundSet:
            return kSoundSet;
        case controls::Control::kResonance:
            return kResonance;
    }
    return kPortCount;
}

// The control a port carries; none for the atom and audio ports and any
// number past the last port.
constexpr std::optional<controls::ControlRef> controlOfPort(std::uint32_t port) {
    if (!isControlPort(port)) {
        return std::nullopt;
    }
    if (port >= kFirstKeyPort && port < kNotify) {
        const int key = static_cast<int>((port - kFirstKeyPort) / 2);
        return controls::ControlRef{port == treatmentPort(key) ? controls::Control::kTreatment
                                                               : controls::Control::kStrength,
                                    key};
    }
    for (const controls::ControlInfo& control : controls::kControls) {
        if (control.group == controls::Group::kInstrument && portOf(control.control) == port) {
            return controls::ControlRef{control.control, -1};
        }
    }
    return std::nullopt;
}

using controls::Control;
constexpr float kVolumeMinDb = controls::info(Control::kVolume).minimum;  // silence
constexpr float kVolumeMaxDb = controls::info(Control::kVolume).maximum;
constexpr float kVolumeDefaultDb = controls::info(Control::kVolume).fallback;
constexpr int kBendRangeMax = static_cast<int>(controls::info(Control::kBendRange).maximum);
constexpr int kBendRangeDefault = static_cast<int>(controls::info(Control::kBendRange).fallback);
constexpr int kTreatmentMax = static_cast<int>(controls::info(Control::kTreatment).maximum);
constexpr float kStrengthMin = controls::info(Control::kStrength).minimum;
constexpr float kStrengthMax = controls::info(Control::kStrength).maximum;
constexpr float kStrengthDefault = controls::info(Control::kStrength).fallback;
constexpr int kPolyphonyMin = static_cast<int>(controls::info(Control::kPolyphony).minimum);
constexpr int kPolyphonyMax = static_cast<int>(controls::info(Control::kPolyphony).maximum);
constexpr int kPolyphonyDefault = static_cast<int>(controls::info(Control::kPolyphony).fallback);
constexpr int kProgramMax = static_cast<int>(controls::info(Control::kProgram).maximum);
constexpr float kReferencePitchMin = controls::info(Control::kReferencePitch).minimum;  // Hz, A4
constexpr float kReferencePitchMax = controls::info(Control::kReferencePitch).maximum;
constexpr float kReferencePitchDefault = controls::info(Control::kReferencePitch).fallback;
constexpr float kStretchMin = controls::info(Control::kStretch).minimum;
constexpr float kStretchMax = controls::info(Control::kStretch).maximum;
constexpr float kStretchDefault = controls::info(Control::kStretch).fallback;
constexpr float kResonanceDefault = controls::info(Control::kResonance).fallback;

// Gain of a volume port value: 0 dB is exactly 1, the bottom of the range (and
// anything below it) is silence, NaN is the default.
float volumeGain(float db);

inline int bendRangeFromPort(float value) {
    return controls::integerValue(Control::kBendRange, value);
}
inline int programFromPort(float value) {
    return controls::integerValue(Control::kProgram, value);
}
inline PreparationMethod treatmentFromPort(float value) {
    return static_cast<PreparationMethod>(controls::integerValue(Control::kTreatment, value));
}
// 1.0..5.0, NaN the default.
inline float strengthFromPort(float value) {
    return controls::clampedValue(Control::kStrength, value);
}
// The number of voices in use: rounded into kPolyphonyMin..kPolyphonyMax, NaN the default.
inline int polyphonyFromPort(float value) {
    return controls::integerValue(Control::kPolyphony, value);
}
// A4 in Hz, 415..466, NaN the default.
inline float referencePitchFromPort(float value) {
    return controls::clampedValue(Control::kReferencePitch, value);
}
// 0..1, NaN the default.
inline float stretchFromPort(float value) {
    return controls::clampedValue(Control::kStretch, value);
}
// 0..1, NaN the default.
inline float resonanceFromPort(float value) {
    return controls::clampedValue(Control::kResonance, value);
}

// 0..1, NaN the default.
inline float widthFromPort(float value) {
    return controls::clampedValue(Control::kWidth, value);
}
inline controls::SoundSet soundSetFromPort(float value) {
    return static_cast<controls::SoundSet>(controls::integerValue(Control::kSoundSet, value));
}

}  // namespace lv2ports
