/*
 * Maps treatment numbers 1 to 4 to fixed key colours; 0 and every other number give nullopt, and
 * the caller decides what that means.
 */
#include "plugin/keyboard/key_colours.h"

namespace keyboard {

std::optional<Rgb> treatmentColour(int treatment) {
    switch (treatment) {
        case 1:
            return Rgb{100, 150, 150};
        case 2:
            return Rgb{150, 100, 100};
        case 3:
            return Rgb{150, 100, 150};
        case 4:
            return Rgb{100, 150, 100};
        default:
            return std::nullopt;
    }
}

}  // namespace keyboard
