#include "plugin/lv2_ui/editor_drawing.h"

#include <algorithm>
#include <cmath>

namespace editor {

void setColour(cairo_t* cr, Colour c) {
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

// Edges on whole pixels, so that keys and boxes stay sharp at any size.
Rect snapped(const Rect& r) {
    const double x0 = std::round(r.x), y0 = std::round(r.y);
    return {x0, y0, std::round(r.right()) - x0, std::round(r.bottom()) - y0};
}

bool visible(cairo_t* cr, const Rect& r) {
    double x0, y0, x1, y1;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    return r.x < x1 && r.right() > x0 && r.y < y1 && r.bottom() > y0;
}

void fillRect(cairo_t* cr, const Rect& r, Colour c) {
    const Rect s = snapped(r);
    setColour(cr, c);
    cairo_rectangle(cr, s.x, s.y, s.w, s.h);
    cairo_fill(cr);
}

// A rectangle's outline inside it, `width` pixels wide.
void strokeRect(cairo_t* cr, const Rect& r, Colour c, double width) {
    const Rect s = snapped(r);
    width = std::max(1.0, std::round(width));
    setColour(cr, c);
    cairo_set_line_width(cr, width);
    cairo_rectangle(cr, s.x + width / 2, s.y + width / 2, s.w - width, s.h - width);
    cairo_stroke(cr);
}

// A rounded rectangle on whole pixels, half a pixel inside them, so that a
// one-pixel stroke stays inside the rectangle.
void roundedPath(cairo_t* cr, const Rect& r, double radius) {
    Rect s = snapped(r);
    s = {s.x + 0.5, s.y + 0.5, s.w - 1, s.h - 1};
    radius = std::min({radius, s.w / 2, s.h / 2});
    cairo_new_sub_path(cr);
    cairo_arc(cr, s.right() - radius, s.y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, s.right() - radius, s.bottom() - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, s.x + radius, s.bottom() - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, s.x + radius, s.y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Text inside a box, vertically centred, clipped to the box.
void drawText(cairo_t* cr, const Fonts& fonts, const std::string& text, const Rect& box,
              double size, Align align, bool bold, Colour colour) {
    if (text.empty() || size <= 0.5) {
        return;
    }
    cairo_save(cr);
    cairo_rectangle(cr, box.x, box.y, box.w, box.h);
    cairo_clip(cr);
    cairo_set_font_face(cr, bold ? fonts.bold() : fonts.regular());
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    double x = box.x + size * 0.4;
    if (align == Align::kCentre) {
        x = box.x + (box.w - extents.x_advance) / 2;
    }
    const double y = box.y + (box.h + font.ascent - font.descent) / 2;
    setColour(cr, colour);
    cairo_move_to(cr, std::round(x), std::round(y));
    cairo_show_text(cr, text.c_str());
    cairo_restore(cr);
}

}  // namespace editor
