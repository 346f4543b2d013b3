// The arithmetic of the preparations. Integer division truncates toward zero,
// conversions to integers truncate, everything else is double precision: the
// stored values depend on it bit for bit.
#include "plugin/engine/preparation_treatments.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "plugin/samples/biquad_filter.h"

namespace {

using Values = std::vector<std::int16_t>;

std::int16_t low16(std::int64_t value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

// W[trunc(position)], or 0 when that lies outside W's n values. The formulas keep
// their reads inside W for every sensible range; the guard keeps rounding at the
// boundary and odd ranges from reading past it. (A position in (-1, 0) truncates
// to -0.0, which is position 0.)
std::int32_t valueAt(const std::int16_t* w, std::size_t n, double position) {
    if (!(position > -1.0 && position < static_cast<double>(n))) {
        return 0;
    }
    return w[static_cast<std::size_t>(position)];  // truncates toward zero
}

// How many of the positions 0..n-1 compare below `limit` as doubles: the values
// that a test "i < limit" admits, counted once instead of tested one by one.
std::size_t countBelow(double limit, std::size_t n) {
    if (!(limit > 0.0)) {
        return 0;  // also NaN
    }
    if (limit >= static_cast<double>(n)) {
        return n;
    }
    return static_cast<std::size_t>(std::ceil(limit));
}

// Band-passes the first `count` values of W. The filter is causal, so when a
// treatment reads only those, the rest need not be filtered at all.
void bandPass(std::int16_t* w, std::size_t count, float fc1, float fc2) {
    if (count > 0) {
        bandPassSamples(w, static_cast<int>(count), fc1, fc2);
    }
}

// Each treatment below computes y(i) from W alone and writes it to Y; W may be
// filtered in place first. Y may be W itself (the sample's own data, rewritten
// in place) only where the comment says so: a value must never be read after
// its position was written.

// Y may be W when r >= 1: value i reads W[i] and W[trunc(i × r)], never a
// position below i.
void screwValues(std::int16_t* w, std::int16_t* y, std::size_t n, double r) {
    const std::size_t sped = countBelow(static_cast<double>(n) / r, n);  // i < N / R
    // Once g is below 2^-15, W[i] × g (exact: |W[i]| <= 2^15) lies within (-1, 1) and
    // truncates to 0 for every later value. Stopping the gain there matters for speed:
    // g soon sinks to the smallest subnormal double, which times 0.95 rounds back to
    // itself, so it would stay subnormal, and slow to multiply, for the rest of the sample.
    constexpr double kSilentGain = 1.0 / 32768.0;
    double g = 0.97;
    bool attackOver = false;
    std::size_t i = 0;
    for (; i < n && !attackOver; ++i) {
        const auto attack = static_cast<std::int32_t>(w[i] * g);
        if (i < sped) {
            y[i] = low16((attack + valueAt(w, n, static_cast<double>(i) * r)) / 2);
        } else {
            y[i] = low16(attack);
        }
        g *= 0.95;
        attackOver = g < kSilentGain;
    }
    for (; i < sped; ++i) {
        y[i] = low16(valueAt(w, n, static_cast<double>(i) * r) / 2);
    }
    std::fill(y + std::max(i, sped), y + n, std::int16_t{0});
}

// The first position from which the bolt's gain 0.999^(i + 1), multiplied up
// value by value as the bolt does, lies below 2^-14: from there on, after the
// sped-up part, W[i] × g × 0.5 lies within (-1, 1) and every value is 0.
std::size_t boltFadedOut() {
    static const std::size_t position = [] {
        double g = 0.999;
        std::size_t i = 0;
        while (!(g < 1.0 / 16384.0)) {
            g *= 0.999;
            ++i;
        }
        return i;
    }();
    return position;
}

// Y may be W when r >= 1: value i reads W[i] and W[trunc(i × r)], never a
// position below i.
void boltValues(std::int16_t* w, std::int16_t* y, std::size_t n, double r) {
    const std::size_t sped = countBelow(static_cast<double>(n) / r, n);  // i < N / R
    // Reads reach W[j] for j < N / R and W[i] while the gain has not faded out.
    const std::size_t reach = std::min(n, std::max(sped, boltFadedOut()));
    bandPass(w, reach, 2000.0f, 20000.0f);
    double g = 0.999;
    std::size_t i = 0;
    // Here R > 0 (or R = 0, where every j is 0), so i × R lies within 0..N and
    // converts as trunc() would; a whole j lies below N / R exactly when it is
    // one of the `sped` positions, all inside W.
    for (; i < sped; ++i) {
        std::int32_t v;
        const auto j = static_cast<std::size_t>(static_cast<double>(i) * r);
        if (j < sped) {
            v = static_cast<std::int32_t>((2 * w[j] + w[i] * g * 0.5) * 0.3333333333333333);
        } else {
            v = w[i];
        }
        y[i] = low16(2 * static_cast<std::int64_t>(v));  // wraps beyond 16 bits
        g *= 0.999;
    }
    for (; i < reach; ++i) {
        const auto v = static_cast<std::int32_t>(w[i] * g * 0.5);
        y[i] = low16(2 * static_cast<std::int64_t>(v));
        g *= 0.999;
    }
    std::fill(y + i, y + n, std::int16_t{0});
}

// Y may be W when r >= 1, because the values are computed from the last one
// down: value i reads W[i], W[trunc(i / R)] and W[trunc(i / 2R)], never a
// position above i.
void rubberValues(std::int16_t* w, std::int16_t* y, std::size_t n, double r) {
    const double extent = static_cast<double>(n) * r;  // N × R
    // L from the float value of R widened to double: R = 2.3 (2.2999999523...) gives
    // 4599. Held within 64 bits for any range; a NaN range holds nothing.
    double lengthValue = std::trunc(r * 2000.0);
    if (std::isnan(lengthValue)) {
        lengthValue = 0.0;
    }
    const auto hold = static_cast<std::int64_t>(std::clamp(lengthValue, -1.0, 1.0e12));
    // Values from 2 × L on are 0 whatever W holds.
    const std::size_t sounding = hold > 0 ? static_cast<std::size_t>(std::min<std::int64_t>(
                                                2 * hold, static_cast<std::int64_t>(n)))
                                          : 0;
    // Below 1 the slowed-down copies read ahead, up to the end of W.
    bandPass(w, r >= 1.0 ? sounding : n, 100.0f, 500.0f);
    for (std::size_t i = sounding; i-- > 0;) {
        std::int32_t x = w[i];
        const double position = static_cast<double>(i);
        if (position < extent) {
            const double a = std::trunc(position / r);
            if (a < static_cast<double>(n)) {
                const double b = std::trunc(position / (2.0 * r));
                if (b < static_cast<double>(n)) {
                    x = (valueAt(w, n, b) + valueAt(w, n, a) + w[i]) / 3;
                }
            }
        }
        const auto index = static_cast<std::int64_t>(i);
        std::int64_t value = 0;
        if (index < hold) {
            value = x;
        } else if (index < 2 * hold) {
            // All integers: the fade steps by integer division.
            value = x - (x * (index - hold)) / hold;
        }
        y[i] = low16(value);
    }
    std::fill(y + sounding, y + n, std::int16_t{0});
}

// Y may be W.
void reverseValues(std::int16_t* w, std::int16_t* y, std::size_t n, double) {
    if (w == y) {
        std::reverse(y, y + n);
    } else {
        std::reverse_copy(w, w + n, y);
    }
}

using Treatment = void (*)(std::int16_t* w, std::int16_t* y, std::size_t n, double r);

// Runs a treatment on the first dataSize / 2 values of channel 0. A 16-bit
// mono sample is those values, little-endian: it is rewritten where it lies,
// from a working copy only when the treatment cannot work in place. Any other
// format goes value by value through getSample and putSample; positions beyond
// its frames read as 0 and are not stored.
void treat(WaveSample& sample, Treatment treatment, double r, bool inPlace) {
    const std::size_t n = sample.dataSize / 2;
    if (n == 0) {
        return;
    }
    if constexpr (std::endian::native == std::endian::little) {
        if (std::uint8_t* mono = sample.monoData()) {
            auto* values = reinterpret_cast<std::int16_t*>(mono);
            if (inPlace) {
                treatment(values, values, n, r);
            } else {
                Values w(values, values + n);
                treatment(w.data(), values, n, r);
            }
            return;
        }
    }
    Values w(n);
    for (std::size_t i = 0; i < n; ++i) {
        w[i] = sample.getSample(static_cast<std::uint32_t>(i), 0);
    }
    Values y(n);
    treatment(w.data(), y.data(), n, r);
    for (std::size_t i = 0; i < n; ++i) {
        sample.putSample(static_cast<std::uint32_t>(i), y[i], 0);
    }
}

}  // namespace

PreparationMethod preparationMethodFromParameter(float value) {
    if (value == 0.0f) {
        return PreparationMethod::kNone;
    }
    if (value == 1.0f) {
        return PreparationMethod::kScrew;
    }
    if (value == 2.0f) {
        return PreparationMethod::kBolt;
    }
    if (value == 3.0f) {
        return PreparationMethod::kRubber;
    }
    if (value == 4.0f) {
        return PreparationMethod::kReverse;
    }
    return PreparationMethod::kNone;
}

void prepareScrew(WaveSample& sample, float range) {
    treat(sample, screwValues, range, range >= 1.0f);
}

void prepareBolt(WaveSample& sample, float range) {
    treat(sample, boltValues, range, range >= 1.0f);
}

void prepareRubber(WaveSample& sample, float range) {
    treat(sample, rubberValues, range, range >= 1.0f);
}

void prepareReverse(WaveSample& sample) {
    treat(sample, reverseValues, 0.0, true);
}

void applyPreparationMethod(WaveSample& sample, PreparationMethod method, float range) {
    switch (method) {
        case PreparationMethod::kScrew:
            prepareScrew(sample, range);
            break;
        case PreparationMethod::kBolt:
            prepareBolt(sample, range);
            break;
        case PreparationMethod::kRubber:
            prepareRubber(sample, range);
            break;
        case PreparationMethod::kReverse:
            prepareReverse(sample);
            break;
        case PreparationMethod::kNone:
            break;
    }
}
