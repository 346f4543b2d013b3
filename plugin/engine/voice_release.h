// How a released voice falls silent: the same at every rate and for every
// kind of voice, classic or concert.
#pragma once

#include <algorithm>
#include <cmath>

namespace voice_release {

inline constexpr double kSlope = 1.0 / 110000.0;  // per-frame release factor 1 - f × slope
inline constexpr double kEnd = 0.001;             // a release below this level is over
// The rate at which a release's per-frame factor is 1 - f / 110000.
inline constexpr double kReferenceRate = 44100.0;

// The per-frame release factor at `frequency`: 1 - f / 110000 at the reference
// rate, and at any other rate the factor whose release takes as long, that is
// the reference factor to the power reference rate / output rate. A factor of
// 0 or below (beyond 110 kHz) ends the release at once at every rate.
// Thread: any.
inline double factor(double frequency, double outputRate) {
    const double decay = 1.0 - frequency * kSlope;
    if (outputRate == kReferenceRate || !(decay > 0.0)) {
        return decay;
    }
    return std::pow(decay, kReferenceRate / outputRate);
}

// The concert set's dampers: a released note falls 60 dB (to kEnd) over this
// time, as a real damper stops a string. Felt on a thin treble string stops it
// within about a tenth of a second; on the heavy wound bass strings it takes
// most of a second, and the low bass keeps a short murmur after the key is up.
// Between them the time changes by the same ratio each octave (about 0.77),
// so neighbouring keys never differ audibly. Short enough that staccato stays
// staccato; long enough that a pedal pressed just late still finds the note.
inline constexpr double kConcertTrebleSeconds = 0.12;  // C8 and above
inline constexpr double kConcertBassSeconds = 0.8;     // A0 and below
inline constexpr double kConcertTrebleHz = 4186.009;   // C8
inline constexpr double kConcertBassHz = 27.5;         // A0

// Seconds a concert voice at `frequency` takes to fall silent once released.
// Thread: any.
inline double concertSeconds(double frequency) {
    const double octaves =
        std::log2(frequency / kConcertBassHz) / std::log2(kConcertTrebleHz / kConcertBassHz);
    const double travel = std::isnan(octaves) ? 1.0 : std::clamp(octaves, 0.0, 1.0);
    return kConcertBassSeconds * std::pow(kConcertTrebleSeconds / kConcertBassSeconds, travel);
}

// The per-frame release factor of a concert voice at `frequency`: the release
// reaches kEnd after concertSeconds at every rate. Thread: any.
inline double concertFactor(double frequency, double outputRate) {
    return std::exp(std::log(kEnd) / (concertSeconds(frequency) * outputRate));
}

}  // namespace voice_release
