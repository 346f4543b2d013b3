// The pitch of a rendered note against the same key rendered untuned. A key
// reads its zone's recording at a speed set by its pitch, so the tuned note is
// the untuned one stretched in time: the ratio that makes the two coincide best
// is the ratio of their frequencies. Piano sounds, with their inharmonic
// partials and noisy attacks, defeat counting zero crossings; matching the
// whole waveform does not.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace lv2test {

// The normalised correlation of tuned[0..window) with reference read at
// `ratio` times the speed, by linear interpolation.
inline double stretchedCorrelation(const std::vector<float>& tuned,
                                   const std::vector<float>& reference, double ratio,
                                   std::size_t window) {
    double xy = 0.0;
    double xx = 0.0;
    double yy = 0.0;
    for (std::size_t t = 0; t < window && t < tuned.size(); ++t) {
        const double position = ratio * static_cast<double>(t);
        const auto i = static_cast<std::size_t>(position);
        if (i + 1 >= reference.size()) {
            break;
        }
        const double fraction = position - static_cast<double>(i);
        const double r = reference[i] + (reference[i + 1] - reference[i]) * fraction;
        xy += tuned[t] * r;
        xx += static_cast<double>(tuned[t]) * tuned[t];
        yy += r * r;
    }
    return xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
}

// How many cents above `reference` the note `tuned` sounds, searched within
// `span` cents of `expected`: a grid of quarter cents, then a golden-section
// refinement to a thousandth of a cent.
inline double centsAbove(const std::vector<float>& tuned, const std::vector<float>& reference,
                         double expected, double span = 10.0, std::size_t window = 16384) {
    const auto score = [&](double cents) {
        return stretchedCorrelation(tuned, reference, std::exp2(cents / 1200.0), window);
    };
    double best = expected;
    double bestScore = -2.0;
    for (double c = expected - span; c <= expected + span; c += 0.25) {
        const double s = score(c);
        if (s > bestScore) {
            bestScore = s;
            best = c;
        }
    }
    double low = best - 0.25;
    double high = best + 0.25;
    const double golden = (std::sqrt(5.0) - 1.0) / 2.0;
    while (high - low > 0.001) {
        const double a = high - golden * (high - low);
        const double b = low + golden * (high - low);
        if (score(a) > score(b)) {
            high = b;
        } else {
            low = a;
        }
    }
    return (low + high) / 2.0;
}

}  // namespace lv2test
