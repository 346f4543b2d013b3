// The colours a key is drawn in: its natural white or black, or the colour of
// the treatment that prepares it. Thread: any, for every function.
#pragma once

#include <cstdint>
#include <optional>

#include "plugin/keyboard/instrument_names.h"

namespace keyboard {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

constexpr Rgb kNaturalWhite{255, 255, 255};
constexpr Rgb kNaturalBlack{0, 0, 0};

inline Rgb naturalColour(bool black) {
    return black ? kNaturalBlack : kNaturalWhite;
}

// The key colour of treatments 1..4; nullopt for 0 (the key keeps its natural
// colour) and for any other value, which the caller tells apart.
std::optional<Rgb> treatmentColour(int treatment);

}  // namespace keyboard
