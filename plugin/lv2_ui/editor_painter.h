// Draws the editor with cairo into any surface: the window's, or an image in
// the tests and benchmarks. It draws what lies inside the current clip, so a
// caller that clips to the damaged rectangles redraws only those.
// Thread: UI, for every function.
#pragma once

#include <cairo.h>

#include "plugin/keyboard/key_names.h"
#include "plugin/lv2_ui/editor_layout.h"
#include "plugin/lv2_ui/editor_model.h"

namespace editor {

// The faces the editor writes in: IPAPGothic for Japanese, the desktop's sans
// serif face otherwise. Fontconfig resolves them when first used.
class Fonts {
  public:
    explicit Fonts(keyboard::Language language);
    ~Fonts();
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    cairo_font_face_t* regular() const { return regular_; }
    cairo_font_face_t* bold() const { return bold_; }

  private:
    cairo_font_face_t* regular_;
    cairo_font_face_t* bold_;
};

// Colours of the picture other than the keys', shared with the tests.
struct Colour {
    double r, g, b;
};
constexpr Colour kBackground{0.925, 0.925, 0.91};
constexpr Colour kSelection{0.12, 0.43, 0.86};
constexpr Colour kSounding{1.0, 0.75, 0.16};
constexpr Colour kPedalDown{0.66, 0.8, 0.98};

// A white key's point that always shows its fill colour: below the black keys,
// above the strength figure and the sounding mark.
void keyFillPoint(const EditorLayout& layout, int note, double* x, double* y);

void paintEditor(cairo_t* cr, const EditorModel& model, const EditorLayout& layout,
                 const Fonts& fonts);

}  // namespace editor
