// Short names for the messages the voice tests send, each due at frame 0.
#pragma once

#include <cstdint>

#include "plugin/engine/midi_message.h"

namespace enginetest {

constexpr int kSustain = 64;
constexpr int kSostenuto = 66;
constexpr int kSoft = 67;
constexpr int kAllSoundOff = 120;
constexpr int kResetAll = 121;
constexpr int kAllNotesOff = 123;

inline MidiMessage on(int key, int velocity = 127) {
    return {0, 0x90, static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(velocity)};
}
inline MidiMessage off(int key) {
    return {0, 0x80, static_cast<std::uint8_t>(key), 0};
}
inline MidiMessage cc(int controller, int value) {
    return {0, 0xB0, static_cast<std::uint8_t>(controller), static_cast<std::uint8_t>(value)};
}

}  // namespace enginetest
