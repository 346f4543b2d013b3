// The instrument's parameter numbers. The host program prepares a key by
// sending these numbers to the plug-in, so both include this one header: a
// copy of the numbers on either side could drift from the other unnoticed.
#pragma once

#include <cstdint>

struct SamplerParameters {
    static constexpr std::int32_t kParameterCount = 5;

    enum Parameter : std::int32_t {
        kVolume = 0,
        kPitchBendRange = 1,
        kEffectMethod = 2,
        kEffectNote = 3,
        kEffectRange = 4,
    };
};
