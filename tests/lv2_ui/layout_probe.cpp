// Prints where the editor, at a given window size, shows what the host tests
// click and look at: "NAME X Y" per line, in window pixels. For each setting
// of the second row, "SYMBOL X Y VALUE": a click there (a stepper's "+", a
// point on a slider's track, a switch's upper value) from the default sets the
// control's port to VALUE.
// The status line is "status X Y WIDTH HEIGHT".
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
    const char* const kinds[editor::kFileKinds] = {"scale", "keymap"};
    for (int k = 0; k < editor::kFileKinds; ++k) {
        const editor::FileControl& file = layout.files[k];
        std::printf("choose_%s %d %d\n", kinds[k],
                    static_cast<int>(file.choose.x + file.choose.w / 2),
                    static_cast<int>(file.choose.y + file.choose.h / 2));
        std::printf("file_%s %d %d\n", kinds[k], static_cast<int>(file.value.x + file.value.w / 2),
                    static_cast<int>(file.value.y + file.value.h / 2));
    }
    // The status line, where a file's failure shows, as "status X Y W H".
    std::printf("status %d %d %d %d\n", static_cast<int>(layout.status.x),
                static_cast<int>(layout.status.y), static_cast<int>(layout.status.w),
                static_cast<int>(layout.status.h));
    // The chooser's first rows of its list.
    for (int row = 0; row < 3; ++row) {
        std::printf("chooser_row_%d %d %d\n", row, static_cast<int>(layout.chooserList.x + 40),
                    static_cast<int>(layout.chooserList.y + (row + 0.5) * layout.chooserRow));
    }
    for (int i = 0; i < static_cast<int>(layout.settings.size()); ++i) {
        const editor::SettingControl& setting = layout.settings[static_cast<std::size_t>(i)];
        const controls::ControlInfo& info = controls::info(setting.control);
        const editor::Rect& r = setting.slider   ? setting.track
                                : setting.toggle ? setting.options[1]
                                                 : setting.step.up;
        const int x = static_cast<int>(setting.slider ? r.x + r.w * 0.7 : r.x + r.w / 2);
        const float value = setting.slider   ? layout.settingAt(i, x)
                            : setting.toggle ? info.maximum
                                             : info.fallback + 1;
        std::printf("%s %d %d %.6g\n", info.symbol, x, static_cast<int>(r.y + r.h / 2),
                    static_cast<double>(value));
    }
    return 0;
}
