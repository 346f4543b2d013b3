#include "plugin/tuning/piano_stretch.h"

#include <cmath>

namespace tuning {

namespace {

constexpr double kA4 = 69.0;

// One side of the curve: `endCents` at `endDistance` keys from A4, growing by
// a factor exp(growth) per key.
struct Side {
    double endDistance;
    double endCents;
    double growth;

    double at(double distance) const {
        const double scale = endCents / std::expm1(growth * endDistance);
        if (distance <= endDistance) {
            return scale * std::expm1(growth * distance);
        }
        const double endSlope = scale * growth * std::exp(growth * endDistance);
        return endCents + endSlope * (distance - endDistance);
    }
};

// C8 (key 108) at +35 cents; the treble rises about fourfold an octave.
constexpr Side kTreble{108.0 - kA4, 35.0, 0.1135};
// A0 (key 21) at -30 cents; the bass falls about two and a half fold an octave.
constexpr Side kBass{kA4 - 21.0, -30.0, 0.078};

}  // namespace

double railsbackCents(double pitch) {
    const double distance = pitch - kA4;
    return distance >= 0.0 ? kTreble.at(distance) : kBass.at(-distance);
}

}  // namespace tuning
