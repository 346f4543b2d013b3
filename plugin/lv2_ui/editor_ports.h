// The instrument's ports as the editor sees them: the numbers of
// plugin/lv2/port_values.h, the notify port, the URIs of the messages, and the
// clamping that a displayed value goes through. Hosts may send any float
// (automation overshoots, broken sessions hold NaN), so nothing is drawn or
// stepped from before it is clamped here. Thread: any, for every function.
#pragma once

#include <cstdint>

#include "plugin/keyboard/instrument_names.h"
#include "plugin/lv2/notify_message.h"
#include "plugin/lv2/port_values.h"

namespace editor {

// The instrument's atom output with the keys that sound.
constexpr std::uint32_t kNotifyPort = lv2ports::kNotify;

constexpr const char* kPluginUri = keyboard::kPluginUri;
constexpr const char* kUiUri = keyboard::kUiUri;
constexpr const char* kSoundingKeysUri = lv2notify::kSoundingKeysUri;
constexpr const char* kKeysUri = lv2notify::kKeysUri;

// The keys a piano has, A0..C8: the only ones the editor shows.
constexpr int kLowestKey = 21;
constexpr int kHighestKey = 108;

constexpr int kProgramMax = lv2ports::kProgramMax;
constexpr float kStrengthStep = 0.1f;
constexpr float kVolumeStepDb = 1.0f;

// What the editor shows for a port value: the nearest allowed value, NaN the
// port's default.
int displayTreatment(float value);
float displayStrength(float value);  // 1.0..5.0 on the 0.1 grid
float displayVolume(float value);    // -70..6 dB
int displayBendRange(float value);   // 0..12
int displayProgram(float value);     // 0..128

// A strength on the 0.1 grid inside 1.0..5.0.
float quantizedStrength(float value);

}  // namespace editor
