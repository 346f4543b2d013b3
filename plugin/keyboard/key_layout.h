// Where each key of a note range lies in a keyboard picture. White keys share
// the width equally and reach the bottom; a black key is as wide as a white one,
// centred on the boundary between its neighbours, and half as tall. A black key
// at either end of the range takes half a white slot, so it is drawn whole.
// Coordinates are exact (doubles): a picture of whole pixels truncates them, a
// vector painter uses them as they are. Thread: any, for every function.
#pragma once

#include <vector>

namespace keyboard {

struct KeyShape {
    int note = 0;
    bool black = false;
    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;

    // Edges included, as a press on a key's border belongs to it.
    bool contains(double x, double y) const {
        return x >= left && x <= right && y >= top && y <= bottom;
    }
};

struct KeyLayout {
    std::vector<KeyShape> keys;  // one per note, lowest first
    double whiteKeyWidth = 0.0;

    // The key at a point: black keys lie over white ones, so they win; null
    // outside every key.
    const KeyShape* hit(double x, double y) const;
    // The key of a note; null when the range lacks it.
    const KeyShape* find(int note) const;
};

bool isBlack(int note);

// Keys lowNote..highNote (both inclusive) in a picture of width x height. An
// empty range gives no keys and a white-key width of 0.
KeyLayout layoutKeys(int lowNote, int highNote, double width, double height);

}  // namespace keyboard
