// The editor's speed in a real (virtual) X server: from instantiation to the
// first full picture on the screen, the repaint of one key after a port
// change (in the window, and the drawing alone into an image), and an idle
// call when nothing changes, with the share of a core that the host's idle
// calls then cost.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>

#include "plugin/lv2_ui/editor_instance.h"
#include "plugin/lv2_ui/editor_painter.h"
#include "plugin/lv2_ui/editor_ports.h"
#include "tests/lv2_ui/xvfb_server.h"
#include "tools/lv2kit/urid_map.h"

namespace {

void ignoreWrite(LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}

// One X server and a host window for every benchmark of the run.
struct Host {
    XvfbServer server;
    Display* display = nullptr;
    Window parent = 0;
    lv2kit::UridMap urids;
    LV2_Feature parentFeature{}, mapFeature{};
    const LV2_Feature* features[3] = {};

    Host() {
        if (server.display().empty()) {
            return;
        }
        setenv("DISPLAY", server.display().c_str(), 1);
        display = XOpenDisplay(nullptr);
        if (display == nullptr) {
            return;
        }
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1100, 360, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);
        parentFeature = {LV2_UI__parent,
                         reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent))};
        mapFeature = {LV2_URID__map, urids.mapFeature()};
        features[0] = &parentFeature;
        features[1] = &mapFeature;
    }

    std::unique_ptr<editor::EditorInstance> open() {
        LV2UI_Widget widget = nullptr;
        return editor::EditorInstance::create(nullptr, ignoreWrite, nullptr, features, &widget);
    }
};

Host& host() {
    static Host instance;
    return instance;
}

// Idles until the editor has drawn the whole picture once.
void idleUntilDrawn(editor::EditorInstance& editor) {
    for (int i = 0; i < 100000; ++i) {
        editor.idle();
        if (editor.drewLastIdle()) {
            return;
        }
    }
}

void BM_OpenToFirstPicture(benchmark::State& state) {
    if (host().display == nullptr) {
        state.SkipWithError("Xvfb cannot start here");
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto editor = host().open();
        idleUntilDrawn(*editor);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        editor.reset();
    }
}
BENCHMARK(BM_OpenToFirstPicture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// A port change of one key, drawn in the window within the next idle call.
void BM_KeyRepaintInWindow(benchmark::State& state) {
    if (host().display == nullptr) {
        state.SkipWithError("Xvfb cannot start here");
        return;
    }
    auto editor = host().open();
    idleUntilDrawn(*editor);
    float value = 0.0f;
    for (auto _ : state) {
        value = value == 2.0f ? 0.0f : 2.0f;
        editor->portEvent(lv2ports::treatmentPort(60), sizeof value, 0, &value);
        editor->idle();
        if (!editor->drewLastIdle()) {
            state.SkipWithError("the change was not drawn in one idle call");
            break;
        }
    }
    XSync(host().display, False);
}
BENCHMARK(BM_KeyRepaintInWindow)->Unit(benchmark::kMicrosecond);

// The drawing alone: one key's damage into an image of the default size.
void BM_KeyRepaintDrawing(benchmark::State& state) {
    struct Sink : editor::EditorSink {
        void writeControl(std::uint32_t, float) override {}
        void sendMidi(const std::uint8_t[3]) override {}
        void sendFile(editor::FileKind, const std::string&) override {}
        bool requestFile(editor::FileKind) override { return false; }
    } sink;
    editor::EditorModel model(sink, keyboard::Language::kEnglish, {"Grand Piano"});
    const editor::EditorLayout layout(editor::EditorLayout::kDefaultWidth,
                                      editor::EditorLayout::kDefaultHeight);
    editor::Fonts fonts(keyboard::Language::kEnglish);
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, editor::EditorLayout::kDefaultWidth,
                                   editor::EditorLayout::kDefaultHeight);
    {
        cairo_t* cr = cairo_create(surface);
        editor::paintEditor(cr, model, layout, fonts);
        cairo_destroy(cr);
    }
    float value = 0.0f;
    for (auto _ : state) {
        value = value == 2.0f ? 0.0f : 2.0f;
        model.portChanged(lv2ports::treatmentPort(60), value);
        model.takeDamage();
        const editor::Rect r = layout.keyArea(60);
        cairo_t* cr = cairo_create(surface);
        cairo_rectangle(cr, std::floor(r.x), std::floor(r.y), std::ceil(r.w) + 1,
                        std::ceil(r.h) + 1);
        cairo_clip(cr);
        cairo_push_group(cr);
        editor::paintEditor(cr, model, layout, fonts);
        cairo_pop_group_to_source(cr);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
    }
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_KeyRepaintDrawing)->Unit(benchmark::kMicrosecond);

// The drawing alone: the whole picture (both rows of controls, every key, the
// panel) into an image of the default size, as after a resize.
void BM_FullRepaintDrawing(benchmark::State& state) {
    struct Sink : editor::EditorSink {
        void writeControl(std::uint32_t, float) override {}
        void sendMidi(const std::uint8_t[3]) override {}
        void sendFile(editor::FileKind, const std::string&) override {}
        bool requestFile(editor::FileKind) override { return false; }
    } sink;
    editor::EditorModel model(sink, keyboard::Language::kEnglish, {"Grand Piano"});
    for (int note = 48; note < 76; note += 3) {
        model.portChanged(lv2ports::treatmentPort(note), static_cast<float>(1 + note % 4));
    }
    const editor::EditorLayout layout(editor::EditorLayout::kDefaultWidth,
                                      editor::EditorLayout::kDefaultHeight);
    editor::Fonts fonts(keyboard::Language::kEnglish);
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, editor::EditorLayout::kDefaultWidth,
                                   editor::EditorLayout::kDefaultHeight);
    for (auto _ : state) {
        cairo_t* cr = cairo_create(surface);
        editor::paintEditor(cr, model, layout, fonts);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
    }
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_FullRepaintDrawing)->Unit(benchmark::kMicrosecond);

// An idle call with nothing to do; the counter is the share of one core that
// a host calling it 60 times a second spends (hosts call 25..60 times).
void BM_IdleWithNothingChanging(benchmark::State& state) {
    if (host().display == nullptr) {
        state.SkipWithError("Xvfb cannot start here");
        return;
    }
    auto editor = host().open();
    idleUntilDrawn(*editor);
    int drawn = 0;
    std::int64_t calls = 0;
    const std::clock_t start = std::clock();
    for (auto _ : state) {
        editor->idle();
        drawn += editor->drewLastIdle() ? 1 : 0;
        ++calls;
    }
    const double cpuSeconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    state.counters["redraws"] = drawn;
    // The processor time of one call, times 60 calls a second, in percent.
    state.counters["core_percent_at_60Hz"] =
        calls > 0 ? cpuSeconds / static_cast<double>(calls) * 60.0 * 100.0 : 0.0;
}
BENCHMARK(BM_IdleWithNothingChanging)->Unit(benchmark::kMicrosecond);

}  // namespace
