// The painted controls' costs: redrawing and presenting the 88-key view, and a
// paint of the main dialog's controls, first as a plain repaint (a copy of each
// presented image) and then with every kind redrawn before it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include "app/ui/main_controls.h"
#include "app/ui/resource_bitmaps.h"
#include "tests/ui/ui_test_application.h"

namespace {

class Dialog : public QWidget {
  public:
    explicit Dialog(MainControls& controls) : controls_(controls) {
        setFixedSize(MainControls::kClientWidth, MainControls::kClientHeight);
    }

  protected:
    void paintEvent(QPaintEvent*) override { controls_.PresentAll(); }

  private:
    MainControls& controls_;
};

struct Layout {
    QApplication& app = testApplication();  // before any widget
    MainControls controls;
    Dialog dialog{controls};
    QImage screen{MainControls::kClientWidth, MainControls::kClientHeight, QImage::Format_RGB32};

    Layout() {
        controls.Create(&dialog, MainControlCallbacks{});
        const QColor treatment(100, 150, 150);
        for (int note = 21; note <= 108; note += 2) {
            controls.keyboard().SetKeyColour(0, note, treatment);
        }
        controls.keyboard().AddMark(60, 0);
        controls.PresentAll();
    }
};

void BM_KeyboardRedrawAndPresent(benchmark::State& state) {
    Layout layout;
    for (auto _ : state) {
        layout.controls.keyboard().Redraw(0);
        layout.controls.keyboard().Present(0);
    }
}
BENCHMARK(BM_KeyboardRedrawAndPresent);

// What the screen costs when nothing changed: the dialog's paint presents every
// kind and each control copies its presented image.
void BM_RepaintMainLayout(benchmark::State& state) {
    Layout layout;
    for (auto _ : state) {
        layout.dialog.render(&layout.screen);
        benchmark::DoNotOptimize(layout.screen.constBits());
    }
}
BENCHMARK(BM_RepaintMainLayout);

// Every kind redrawn (keyboard, one grid cell, one button label), then painted.
void BM_RedrawAndPaintMainLayout(benchmark::State& state) {
    Layout layout;
    int flip = 0;
    for (auto _ : state) {
        flip ^= 1;
        layout.controls.keyboard().Redraw(0);
        layout.controls.grid().SetCell(0, 0, 3, flip);
        layout.controls.buttons().SetLabel(
            BTN_MIDI, flip ? QStringLiteral(" MIDI停止") : QStringLiteral(" MIDI再生"));
        layout.controls.PresentAll();
        layout.dialog.render(&layout.screen);
        benchmark::DoNotOptimize(layout.screen.constBits());
    }
}
BENCHMARK(BM_RedrawAndPaintMainLayout);

}  // namespace
