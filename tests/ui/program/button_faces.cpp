/*
 * Gets button 1's pixels in two ways so that they can be compared. RenderMidiButtonFace draws the
 * main controls in a widget the size of the client area, sets the button's label and copies the
 * button's offscreen image; MidiButtonOnScreen cuts the same rectangle from a screenshot. Both
 * read row by row, so DifferingPixels can compare the two index by index.
 */
#include "tests/ui/program/button_faces.h"

#include <QString>
#include <QWidget>

#include "app/ui/main_controls.h"
#include "tests/ui/ui_test_application.h"

ButtonFace RenderMidiButtonFace(const std::string& label) {
    testApplication();
    QWidget dialog;
    // Given the client area's size, so the controls are laid out as they are in the window.
    dialog.setFixedSize(MainControls::kClientWidth, MainControls::kClientHeight);
    ButtonFace face;
    {
        MainControls controls;
        controls.Create(&dialog, MainControlCallbacks{});
        controls.buttons().SetLabel(BTN_MIDI, QString::fromStdString(label));
        const QImage& image =
            controls.control(MainControls::buttonLayouts()[BTN_MIDI].controlId)->offscreenImage();
        for (int y = 0; y < kButtonHeight; ++y) {
            for (int x = 0; x < kButtonWidth; ++x) {
                const QRgb p = image.pixel(x, y);
                face.push_back({qRed(p), qGreen(p), qBlue(p)});
            }
        }
    }
    return face;
}

ButtonFace MidiButtonOnScreen(const Screenshot& shot, int originX, int originY) {
    ButtonFace face;
    for (int y = 0; y < kButtonHeight; ++y) {
        for (int x = 0; x < kButtonWidth; ++x) {
            face.push_back(shot.at(originX + kMidiButtonLeft + x, originY + kMidiButtonTop + y));
        }
    }
    return face;
}

int DifferingPixels(const ButtonFace& a, const ButtonFace& b) {
    // Faces of different sizes count as differing in every pixel of the larger one.
    if (a.size() != b.size()) {
        return static_cast<int>(std::max(a.size(), b.size()));
    }
    int differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        differing += a[i] == b[i] ? 0 : 1;
    }
    return differing;
}
