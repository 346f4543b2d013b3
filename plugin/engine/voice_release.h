// How a released voice falls silent: the same at every rate and for every
// kind of voice, classic or concert.
#pragma once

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

}  // namespace voice_release
