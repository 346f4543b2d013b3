// Prints where the editor, at a given window size, shows what the host tests
// click and look at: "NAME X Y" per line, in window pixels.
//   layout_probe WIDTH HEIGHT
#include <cstdio>
#include <cstdlib>

#include "plugin/keyboard/key_names.h"
#include "plugin/lv2_ui/editor_layout.h"
#include "plugin/lv2_ui/editor_painter.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: layout_probe WIDTH HEIGHT\n");
        return 2;
    }
    const editor::EditorLayout layout(std::atof(argv[1]), std::atof(argv[2]));
    for (int note = 21; note <= 108; ++note) {
        double x, y;
        editor::keyFillPoint(layout, note, &x, &y);
        std::printf("key_%03d %d %d\n", note, static_cast<int>(x), static_cast<int>(y));
    }
    for (int t = 0; t < 5; ++t) {
        const editor::Rect& r = layout.treatments[t];
        std::printf("%s %d %d\n", keyboard::treatmentName(t, keyboard::Language::kEnglish),
                    static_cast<int>(r.x + r.w / 2), static_cast<int>(r.y + r.h / 2));
    }
    return 0;
}
