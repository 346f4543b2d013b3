// A channel message as the core's render call takes it.
#pragma once

#include <cstdint>

// Status and two data bytes, due `frame` frames after the start of the block
// they are given with (a frame before the start means at once).
struct MidiMessage {
    std::int32_t frame = 0;
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
};
