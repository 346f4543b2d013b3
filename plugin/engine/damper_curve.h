// How far the dampers touch the strings for a position of the sustain pedal
// (controller 64), and what that does to a release.
//
// The contact is 1 with the pedal up (a release as the instrument has always
// had), 0 with it fully down (the strings ring on) and falls between them on
// an exponential curve: each step of the pedal makes a release longer by the
// same ratio, which is how the ear hears a decay, so every part of the pedal's
// travel is as useful as any other. The span is a factor of 1000, from the
// plain release to one longer than any recording lasts, so the last step
// into holding is not heard. A little travel at either end does nothing,
// as on a piano: pedals that rest at 2 or reach only 125 still lift fully
// and rest fully.
//
// Thread: any.
#pragma once

#include <cmath>

namespace damper {

// At or below this value the dampers rest fully on the strings.
inline constexpr int kLiftValue = 8;
// At or above this value they are clear of the strings.
inline constexpr int kClearValue = 120;
// The release at the top of the half-pedal range lasts this many times the plain one.
inline constexpr double kSpan = 1000.0;

// The dampers' contact, 1 (up) .. 0 (clear), for a controller value (clamped to 0..127).
inline double contact(int value) {
    if (value <= kLiftValue) {
        return 1.0;
    }
    if (value >= kClearValue) {
        return 0.0;
    }
    const double travel =
        static_cast<double>(value - kLiftValue) / static_cast<double>(kClearValue - kLiftValue);
    return std::pow(kSpan, -travel);
}

// A release's per-frame factor under the dampers: `factor` itself at full
// contact, bit for bit, and proportionally slower (a longer release) below it.
inline double dampedFactor(double factor, double contact) {
    if (contact >= 1.0 || !(factor > 0.0)) {
        return factor;
    }
    return contact > 0.0 ? std::pow(factor, contact) : 1.0;
}

}  // namespace damper
