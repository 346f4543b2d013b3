/*
 * Places each key of a note range as a rectangle. layout first counts the picture's width in
 * white-key units, then walks the keys from left to right: white keys get whole slots, and black
 * keys are centred on the running edge. layoutKeys and layoutPianoKeys differ only in the
 * black-key width and height they pass. hit and find search the resulting vector, and find needs
 * it to hold one key per consecutive note.
 */
#include "plugin/keyboard/key_layout.h"

namespace keyboard {

bool isBlack(int note) {
    // Folds negative remainders: note -1 gives ((-1 % 12) + 12) % 12 = 11, a B, so it is white.
    switch (((note % 12) + 12) % 12) {
        case 1:
        case 3:
        case 6:
        case 8:
        case 10:
            return true;
        default:
            return false;
    }
}

namespace {

// White keys share the width; a black key of blackWidth (in white keys) and
// blackHeight (of the height) is centred on the boundary of its neighbours.
KeyLayout layout(int lowNote, int highNote, double width, double height, double blackWidth,
                 double blackHeight) {
    KeyLayout layout;
    const int n = highNote - lowNote + 1;
    if (n <= 0) {
        return layout;
    }
    layout.keys.resize(n);
    double units = 0.0;
    for (int j = 0; j < n; ++j) {
        KeyShape& key = layout.keys[j];
        key.note = lowNote + j;
        key.black = isBlack(key.note);
        if (!key.black) {
            units += 1.0;
        } else if (j == 0 || j == n - 1) {
            units += blackWidth / 2;  // the half that lies beyond the end
        }
    }
    layout.whiteKeyWidth = width / units;  // units > 0: a range always has a key

    const double w = layout.whiteKeyWidth;
    const double half = w * blackWidth / 2;
    double x = 0.0;
    for (int j = 0; j < n; ++j) {
        KeyShape& key = layout.keys[j];
        key.top = 0.0;
        if (!key.black) {
            x += w;
            key.left = x - w;
            key.right = x;
            key.bottom = height;
        } else {
            if (j == 0 || j == n - 1) {
                // A black key at either end first moves the edge by half its width, so a black key
                // at the start spans 0 to its full width instead of hanging off the left.
                x += half;
            }
            key.left = x - half;
            key.right = x + half;
            key.bottom = height * blackHeight;
        }
    }
    return layout;
}

}  // namespace

KeyLayout layoutKeys(int lowNote, int highNote, double width, double height) {
    return layout(lowNote, highNote, width, height, 1.0, 0.5);
}

KeyLayout layoutPianoKeys(int lowNote, int highNote, double width, double height) {
    return layout(lowNote, highNote, width, height, kBlackKeyWidth, kBlackKeyHeight);
}

const KeyShape* KeyLayout::hit(double x, double y) const {
    // Black keys are checked in a first pass, before the white ones, because a black key's
    // rectangle overlaps its neighbours'.
    for (bool black : {true, false}) {
        for (const KeyShape& key : keys) {
            if (key.black == black && key.contains(x, y)) {
                return &key;
            }
        }
    }
    return nullptr;
}

const KeyShape* KeyLayout::find(int note) const {
    if (keys.empty() || note < keys.front().note || note > keys.back().note) {
        return nullptr;
    }
    // This index arithmetic relies on layout building one key per note, starting from the lowest.
    return &keys[note - keys.front().note];
}

}  // namespace keyboard
