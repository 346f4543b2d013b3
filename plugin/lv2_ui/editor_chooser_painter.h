// Draws the open file chooser over the keys: its title, the path field with
// a caret, and the list of folders and files with the highlighted one marked.
// Thread: UI.
#pragma once

#include <cairo.h>

#include "plugin/lv2_ui/editor_layout.h"
#include "plugin/lv2_ui/editor_model.h"
#include "plugin/lv2_ui/editor_painter.h"

namespace editor {

void drawChooser(cairo_t* cr, const EditorModel& model, const EditorLayout& layout,
                 const Fonts& fonts);

}  // namespace editor
