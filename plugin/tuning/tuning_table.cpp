#include "plugin/tuning/tuning_table.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "plugin/tuning/piano_stretch.h"

namespace tuning {

namespace {

double clampedOr(double value, double lowest, double highest, double fallback) {
    return std::isnan(value) ? fallback : std::clamp(value, lowest, highest);
}

// How many keys standard tuning with A4 at `frequency` Hz lies above standard
// tuning at 440 Hz: exactly 0 at 440.
double keysAbove440(double frequency) {
    return 12.0 * std::log2(frequency / 440.0);
}

}  // namespace

TuningTable buildTuningTable(const Scale* scale, const KeyboardMap* map,
                             TuningSettings settings) noexcept {
    const double referencePitch =
        clampedOr(settings.referencePitch, kLowestReferencePitch, kHighestReferencePitch, 440.0);
    const double stretch = clampedOr(settings.stretch, 0.0, 1.0, 0.0);
    // A scale with no pitches cannot come from the reader; it plays as none.
    const bool scaled = scale != nullptr && !scale->cents.empty();
    // Equal temperament in whole cents, so its sums are exact.
    const auto degreeCents = [&](std::int64_t degree) {
        return scaled ? scale->degreeCents(degree) : 100.0 * static_cast<double>(degree);
    };

    // The anchor: a degree and the pitch it sounds at.
    std::int64_t anchorDegree = 0;
    double anchorPitch = 60.0 + keysAbove440(referencePitch);
    if (map != nullptr) {
        // The reader refuses a map whose reference note is unmapped; one built
        // otherwise anchors its middle note's degree 0.
        anchorDegree = map->patternDegree(map->referenceNote).value_or(0);
        anchorPitch = 69.0 + keysAbove440(map->referenceFrequency);
    }
    const double anchorCents = degreeCents(anchorDegree);

    TuningTable table;
    for (int key = 0; key < TuningTable::kKeyCount; ++key) {
        const std::optional<std::int64_t> degree =
            map != nullptr ? map->degreeOf(key) : std::optional<std::int64_t>(key - 60);
        double pitch = degree ? anchorPitch + (degreeCents(*degree) - anchorCents) / 100.0 : NAN;
        if (stretch > 0.0) {
            pitch += stretch * railsbackCents(pitch) / 100.0;
        }
        // Also false for NaN, as from a map's absurd reference frequency.
        const bool playable = pitch >= kLowestPitch && pitch <= kHighestPitch;
        table.sounds_[key] = playable;
        table.pitch_[key] = playable ? pitch : key;
    }
    return table;
}

}  // namespace tuning
