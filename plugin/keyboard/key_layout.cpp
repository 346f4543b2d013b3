#include "plugin/keyboard/key_layout.h"

namespace keyboard {

bool isBlack(int note) {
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

KeyLayout layoutKeys(int lowNote, int highNote, double width, double height) {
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
            units += 0.5;  // a black key at either end takes half a white slot
        }
    }
    layout.whiteKeyWidth = width / units;  // units >= 0.5: a range always has a key

    const double w = layout.whiteKeyWidth;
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
                x += w / 2;
            }
            key.left = x - w / 2;
            key.right = x + w / 2;
            key.bottom = height / 2;
        }
    }
    return layout;
}

const KeyShape* KeyLayout::hit(double x, double y) const {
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
    return &keys[note - keys.front().note];
}

}  // namespace keyboard
