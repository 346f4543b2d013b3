#include "app/session/preparations.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "app/session/engine_setup.h"
#include "plugin/keyboard/key_colours.h"

void ResetPreparations(SettingsBlock& block) {
    for (int n = 0; n < kNoteCount; ++n) {
        block.methods[n] = 0;
        block.ranges[n] = 2.0f;
    }
}

int RandomInRange(int a, int b) {
    if (a > b) {
        std::swap(a, b);
    }
    if (a == b) {
        return a;
    }
    // In 64 bits: b - a + 1 overflows int for the widest ranges.
    const long long span = static_cast<long long>(b) - a + 1;
    return static_cast<int>(a + std::rand() % span);
}

void RandomizePreparations(SettingsBlock& block) {
    for (int n = 0; n < kNoteCount; ++n) {
        block.methods[n] = RandomInRange(1, 4);
        block.ranges[n] = static_cast<float>(RandomInRange(10, 50)) * 0.1f;
    }
}

void ApplyAllPreparations(CVstHostMain& host, const SettingsBlock& block) {
    for (int n = 0; n < kNoteCount; ++n) {
        ApplyPreparation(host, n, block.methods[n], block.ranges[n]);
    }
}

namespace {

// Only these make the instrument treat a recording; any other value leaves it
// clean, so a key holding one needs no call on a clean recording.
bool IsPrepared(std::int32_t method) {
    return method >= 1 && method <= 4;
}

}  // namespace

void ApplySettingsBlock(CVstHostMain& host, const SettingsBlock& block,
                        const SettingsBlock* previous) {
    // A recording is shared by neighbouring keys, and every call reloads it
    // clean before treating it: an unprepared key sent after a prepared
    // neighbour would undo it. So the clearing comes first, all of it, and
    // only the prepared keys follow, lowest first, so that the highest of them
    // decides a shared recording. A recording can only hold a treatment that
    // some key of the previous block asked for (any non-zero value is cleared,
    // which costs one reload and is always safe).
    if (previous != nullptr) {
        for (int n = 0; n < kNoteCount; ++n) {
            if (previous->methods[n] != 0 && !IsPrepared(block.methods[n])) {
                ApplyPreparation(host, n, 0, block.ranges[n]);
            }
        }
    }
    for (int n = 0; n < kNoteCount; ++n) {
        if (IsPrepared(block.methods[n])) {
            ApplyPreparation(host, n, block.methods[n], block.ranges[n]);
        }
    }
}

std::optional<KeyColour> TreatmentColour(std::int32_t method) {
    const std::optional<keyboard::Rgb> colour = keyboard::treatmentColour(method);
    if (!colour) {
        return std::nullopt;
    }
    return KeyColour{colour->r, colour->g, colour->b};
}

int InitialTreatmentSelection(std::int32_t method) {
    return method >= 0 && method < kTreatmentCount ? method : -1;
}

int InitialRangePosition(float range) {
    const double scaled = static_cast<double>(range) * 10.0;
    if (std::isnan(scaled)) {
        return kRangePositionMin;
    }
    // Clamped before the conversion, which is undefined beyond int's range.
    const double clamped = std::clamp(std::trunc(scaled), static_cast<double>(kRangePositionMin),
                                      static_cast<double>(kRangePositionMax));
    return static_cast<int>(clamped);
}

float RangeFromPosition(int position) {
    return static_cast<float>(position) * 0.1f;
}
