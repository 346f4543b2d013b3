// The small drawing pieces the editor's painters share: its colours, boxes
// snapped to whole pixels, rounded outlines and text in a box.
// Thread: UI, for every function.
#pragma once

#include <cairo.h>

#include <string>

#include "plugin/lv2_ui/editor_layout.h"
#include "plugin/lv2_ui/editor_painter.h"

namespace editor {

constexpr Colour kText{0.12, 0.12, 0.12};
constexpr Colour kDimText{0.5, 0.5, 0.5};
constexpr Colour kBorder{0.45, 0.45, 0.45};
constexpr Colour kButton{0.97, 0.97, 0.96};
constexpr Colour kError{0.72, 0.1, 0.1};
constexpr Colour kTrack{0.78, 0.78, 0.76};

void setColour(cairo_t* cr, Colour c);
// Edges on whole pixels, so that keys and boxes stay sharp at any size.
Rect snapped(const Rect& r);
// Whether any of `r` lies inside the current clip.
bool visible(cairo_t* cr, const Rect& r);
void fillRect(cairo_t* cr, const Rect& r, Colour c);
// A rectangle's outline inside it, `width` pixels wide.
void strokeRect(cairo_t* cr, const Rect& r, Colour c, double width);
// A rounded rectangle on whole pixels, half a pixel inside them, so that a
// one-pixel stroke stays inside the rectangle.
void roundedPath(cairo_t* cr, const Rect& r, double radius);

enum class Align { kLeft, kCentre };

// Text inside a box, vertically centred, clipped to the box.
void drawText(cairo_t* cr, const Fonts& fonts, const std::string& text, const Rect& box,
              double size, Align align, bool bold, Colour colour);

}  // namespace editor
