// The pitch of every MIDI key under a tuning: a plain fixed-size value, built
// on a worker from a scale, a keyboard map and two settings, and copied or
// swapped into play whole. Pitches are fractional key numbers in the engine's
// own units (69 = A4 at 440 Hz, twelve keys an octave), so a key's frequency
// is the same formula as for standard tuning.
#pragma once

#include <array>
#include <type_traits>

#include "plugin/tuning/keyboard_map.h"
#include "plugin/tuning/scala_scale.h"

namespace tuning {

struct TuningSettings {
    // A4 in Hz, 415..466; anchors the scale when no keyboard map is loaded.
    double referencePitch = 440.0;
    // 0 (none) .. 1 (a typical concert grand, railsbackCents).
    double stretch = 0.0;
};

constexpr double kLowestReferencePitch = 415.0;
constexpr double kHighestReferencePitch = 466.0;

// A key tuned beyond these pitches stays silent: about ten octaves past either
// end of the MIDI range, far out of hearing, and near enough that the engine's
// frequency and playback step stay finite and exact whatever a file asks.
constexpr double kLowestPitch = -128.0;
constexpr double kHighestPitch = 256.0;

class TuningTable {
  public:
    static constexpr int kKeyCount = 128;

    // Standard tuning: every key sounds, at its own number exactly.
    constexpr TuningTable() {
        for (int key = 0; key < kKeyCount; ++key) {
            pitch_[key] = key;
            sounds_[key] = true;
        }
    }

    // Whether `key` makes a sound; false for keys outside 0..127. Thread: any.
    bool sounds(int key) const { return key >= 0 && key < kKeyCount && sounds_[key]; }

    // The pitch `key` sounds at, as a fractional key number; for a silent key
    // or one outside 0..127 its standard pitch (clamped), so that a caller
    // that ignores sounds() still gets a harmless value. Thread: any.
    double pitch(int key) const {
        if (key < 0 || key >= kKeyCount) {
            return key < 0 ? 0.0 : kKeyCount - 1.0;
        }
        return sounds_[key] ? pitch_[key] : key;
    }

  private:
    friend TuningTable buildTuningTable(const Scale*, const KeyboardMap*, TuningSettings) noexcept;

    std::array<double, kKeyCount> pitch_{};
    std::array<bool, kKeyCount> sounds_{};
};

// Copied by value between threads and through ring buffers.
static_assert(std::is_trivially_copyable_v<TuningTable>);

// Builds the table:
//   - `scale` null: twelve-tone equal temperament;
//   - `map` null: the default map, every key mapped, the scale's first degree
//     on middle C (key 60) at the pitch standard tuning at
//     settings.referencePitch gives it, so that a twelve-tone scale matches
//     standard tuning and any scale shares its C; with a map, the map's
//     reference note sounds at its reference frequency and
//     settings.referencePitch does not apply;
//   - settings.stretch adds that share of railsbackCents() at each key's
//     tuned pitch.
// The settings are clamped to their ranges (NaN gives the default). With no
// scale, no map, 440 Hz and no stretch every key's pitch is its number, bit
// for bit. Allocates nothing and takes no lock, and takes a few microseconds:
// safe on render too (after a settings change), though a worker
// builds it where files are read. Thread: any.
TuningTable buildTuningTable(const Scale* scale, const KeyboardMap* map,
                             TuningSettings settings) noexcept;

}  // namespace tuning
