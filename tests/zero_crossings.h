// The pitch of a rendered note, for tests that check it at some output rate.
#pragma once

#include <cstddef>
#include <vector>

// Frequency of a periodic signal from its rising zero crossings, each placed
// between its two frames by linear interpolation; 0 with fewer than two.
inline double measuredFrequency(const std::vector<float>& values, double rate) {
    double first = -1.0;
    double last = -1.0;
    int periods = -1;
    for (std::size_t k = 1; k < values.size(); ++k) {
        if (values[k - 1] < 0.0f && values[k] >= 0.0f) {
            const double at = static_cast<double>(k - 1) +
                              values[k - 1] / static_cast<double>(values[k - 1] - values[k]);
            if (first < 0.0) {
                first = at;
            }
            last = at;
            ++periods;
        }
    }
    return periods > 0 ? periods * rate / (last - first) : 0.0;
}
