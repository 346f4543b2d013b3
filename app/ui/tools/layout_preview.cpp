// Renders the main dialog's controls off screen into a PNG, so their look can
// be checked without the dialog:
//   korvane-layout-preview OUT.png            the look at start-up
//   korvane-layout-preview --sample OUT.png   with treated, marked and pressed keys,
//                                             a pressed button and channels switched off
#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "app/ui/main_controls.h"
#include "app/ui/resource_bitmaps.h"

namespace {

// Stands in for the dialog: a fixed client area whose paint presents every control.
class PreviewDialog : public QWidget {
  public:
    explicit PreviewDialog(MainControls& controls) : controls_(controls) {
        setFixedSize(MainControls::kClientWidth, MainControls::kClientHeight);
    }

  protected:
    void paintEvent(QPaintEvent*) override { controls_.PresentAll(); }

  private:
    MainControls& controls_;
};

// The treatment colours of the main dialog's key colouring.
void showSample(MainControls& controls) {
    const QColor treatments[] = {QColor(100, 150, 150), QColor(150, 100, 100),
                                 QColor(150, 100, 150), QColor(100, 150, 100)};
    for (int note = 30; note <= 100; note += 3) {
        controls.keyboard().SetKeyColour(0, note, treatments[(note / 3) % 4]);
    }
    controls.keyboard().Redraw(0);
    controls.keyboard().AddMark(60, 0);
    controls.keyboard().AddMark(61, 0);
    for (int channel : {1, 9, 15}) {
        controls.grid().SetCell(0, 0, channel, 0);
    }
    controls.buttons().SetLabel(BTN_MIDI, QString::fromUtf8(" MIDI停止"));
}

}  // namespace

int main(int argc, char** argv) {
    bool sample = false;
    const char* out = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sample") == 0) {
            sample = true;
        } else {
            out = argv[i];
        }
    }
    if (out == nullptr) {
        std::fprintf(stderr, "usage: korvane-layout-preview [--sample] OUT.png\n");
        return 2;
    }
    // The preview never needs a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallKorvaneFonts();

    MainControls controls;
    PreviewDialog dialog(controls);
    controls.Create(&dialog, MainControlCallbacks{});
    // The dialog starts with every channel on.
    for (int channel = 0; channel < MainControls::kChannels; ++channel) {
        controls.grid().SetCell(0, 0, channel, 1);
    }
    if (sample) {
        showSample(controls);
    }
    controls.PresentAll();

    QImage image(dialog.size(), QImage::Format_RGB32);
    image.fill(Qt::gray);
    dialog.render(&image);
    if (!image.save(QString::fromLocal8Bit(out), "PNG")) {
        std::fprintf(stderr, "korvane-layout-preview: cannot write %s\n", out);
        return 1;
    }
    return 0;
}
