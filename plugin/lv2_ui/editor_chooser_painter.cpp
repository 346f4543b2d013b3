#include "plugin/lv2_ui/editor_chooser_painter.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "plugin/lv2_ui/editor_drawing.h"
#include "plugin/lv2_ui/editor_words.h"

namespace editor {

// Paints the open chooser inside its layout box in three bands: the title with its hint beside it,
// the path field scrolled so that its end and caret stay in view, and the rows of shown entries
// from firstShown() on. It reads the chooser only through the model, and it draws nothing when the
// box lies outside the current clip.
void drawChooser(cairo_t* cr, const EditorModel& model, const EditorLayout& layout,
                 const Fonts& fonts) {
    if (!visible(cr, layout.chooser)) {
        return;
    }
    const FileChooser& chooser = model.chooser();
    const keyboard::Language language = model.language();
    const double scale = layout.scale();
    fillRect(cr, layout.chooser, {1, 1, 1});
    // The border thickens with the layout's scale and is never under one pixel.
    strokeRect(cr, layout.chooser, kSelection, std::max(1.0, std::round(2 * scale)));

    // The title, and the help on its right.
    const double size = layout.chooserRow * 0.62;
    const Word title =
        chooser.kind() == FileKind::kScale ? Word::kChooseScale : Word::kChooseKeymap;
    drawText(cr, fonts, word(title, language), layout.chooserTitle, size, Align::kLeft, true,
             kText);
    // The title is measured in the same bold face and size that drawText used, so the hint starts
    // two font sizes after the title's end.
    cairo_set_font_face(cr, fonts.bold());
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, word(title, language), &extents);
    Rect help = layout.chooserTitle;
    help.x += extents.x_advance + size * 2;
    help.w = std::max(0.0, layout.chooserTitle.right() - help.x);
    drawText(cr, fonts, word(Word::kChooserHint, language), help, size, Align::kLeft, false,
             kDimText);

    // The path field, its end in view, with a caret after it.
    const Rect& field = layout.chooserField;
    fillRect(cr, field, {1, 1, 1});
    strokeRect(cr, field, kBorder, 1.0);
    const double fieldSize = field.h * 0.5;
    cairo_set_font_face(cr, fonts.regular());
    cairo_set_font_size(cr, fieldSize);
    cairo_text_extents(cr, chooser.text().c_str(), &extents);
    // The room leaves space for the left inset and the caret. When the text is wider, its box
    // moves left by the excess: 300 px of text in a 200 px field at size 10 (room 185) moves it
    // 115 px left.
    const double room = field.w - fieldSize * 1.5;
    Rect text = field;
    if (extents.x_advance > room) {
        text.x -= extents.x_advance - room;  // the start scrolls out on the left
        text.w += extents.x_advance - room;
    }
    cairo_save(cr);
    // The clip keeps the start that has scrolled off, and the caret, inside the field's border.
    cairo_rectangle(cr, field.x + 1, field.y, field.w - 2, field.h);
    cairo_clip(cr);
    drawText(cr, fonts, chooser.text(), text, fieldSize, Align::kLeft, false, kText);
    // The caret follows drawText's inset of 0.4 times the size plus the text's advance, and lands
    // on a half pixel so that the one-pixel line stays sharp.
    const double caret = std::round(text.x + fieldSize * 0.4 + extents.x_advance) + 1.5;
    setColour(cr, kText);
    cairo_set_line_width(cr, 1.0);
    cairo_move_to(cr, caret, field.y + field.h * 0.2);
    cairo_line_to(cr, caret, field.y + field.h * 0.8);
    cairo_stroke(cr);
    cairo_restore(cr);

    // The list: folders with a trailing '/', the highlighted one in colour.
    const std::vector<FileChooser::Entry>& shown = chooser.shown();
    const Rect& list = layout.chooserList;
    if (shown.empty()) {
        drawText(cr, fonts, word(Word::kNoFiles, language),
                 {list.x, list.y, list.w, layout.chooserRow}, size, Align::kLeft, false, kDimText);
        return;
    }
    const int rows = layout.chooserRows();
    for (int row = 0; row < rows; ++row) {
        const int index = chooser.firstShown() + row;
        if (index >= static_cast<int>(shown.size())) {
            break;
        }
        const FileChooser::Entry& entry = shown[static_cast<std::size_t>(index)];
        const Rect box{list.x, list.y + row * layout.chooserRow, list.w, layout.chooserRow};
        const bool highlighted = index == chooser.highlighted();
        if (highlighted) {
            fillRect(cr, box, kPedalDown);
        }
        // Files are drawn bold and dark; folders are drawn dim, with a trailing '/'.
        drawText(cr, fonts, entry.folder ? entry.name + "/" : entry.name, box, size, Align::kLeft,
                 !entry.folder, entry.folder ? kDimText : kText);
    }
}

}  // namespace editor
