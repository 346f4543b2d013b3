// Where each key of a note range lies in a keyboard picture. White keys share
// the width equally and reach the bottom. In layoutKeys (the desktop
// program's look) a black key is as wide as a white one, centred on the
// boundary between its neighbours, and half as tall; a black key at either end
// of the range takes half a white slot, so it is drawn whole. layoutPianoKeys
// shapes them as a piano's.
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

// The same range shaped as a piano's keys: a black key is kBlackKeyWidth of a
// white key's width, centred on the boundary of its white neighbours, and
// kBlackKeyHeight of their height, so that the white keys show between and
// below the black ones. A black key at either end of the range takes the
// half of it that would lie outside, so it is drawn whole.
inline constexpr double kBlackKeyWidth = 0.6;
inline constexpr double kBlackKeyHeight = 0.6;
KeyLayout layoutPianoKeys(int lowNote, int highNote, double width, double height);

}  // namespace keyboard
