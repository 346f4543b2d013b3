// What the controllers and the plug-in's parameters set for all voices alike.
#pragma once

#include <atomic>
#include <cstdint>

// Volume and bend range are also plug-in parameters, which hosts set and read
// from any thread while the render call runs: those two are atomic. The rest
// belongs to the render thread.
struct ChannelControls {
    std::atomic<float> volume{1.0f};              // controller 7 / 127, or the parameter
    std::atomic<std::int32_t> pitchBendRange{2};  // semitones: the RPN 0/0 or the parameter
    float expression = 100.0f / 127.0f;           // controller 11 / 127
    std::int32_t pitchBend = 0;                   // -8192..8191
};

// The registered-parameter values of controllers 101, 100, 6 and 38, -1 until
// seen. Atomic so that instances sharing one state and rendered on different
// threads never make it undefined; the values still belong to whichever
// message sequence arrives last.
struct RegisteredParameterState {
    std::atomic<std::int32_t> rpnMsb{-1};
    std::atomic<std::int32_t> rpnLsb{-1};
    std::atomic<std::int32_t> dataEntryMsb{-1};
    std::atomic<std::int32_t> dataEntryLsb{-1};
};
