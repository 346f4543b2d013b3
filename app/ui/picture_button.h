// Picture buttons: painted controls with a released and a pressed face and a
// left-aligned label. One object keeps a table of buttons and reports their
// presses and releases through its signals; a button's control index is its
// position in that table.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <vector>

#include "app/ui/painted_static.h"

class CPictureButton : public QObject {
    Q_OBJECT
  public:
    static constexpr int kCapacity = 64;
    // The label's colour and its rectangle, (2, 2)-(210, 28), cut at the image.
    static constexpr QRgb kLabelColour = 0xFF006400;

    CPictureButton() = default;
    // Releases every button's off-screen image. Thread: UI.
    ~CPictureButton() override;
    CPictureButton(const CPictureButton&) = delete;
    CPictureButton& operator=(const CPictureButton&) = delete;

    // Positions the control, sets its index, draws the button released into its
    // off-screen image and appends it. index must be the button's table position
    // (0, 1, 2, ... in creation order). A full table or a null control adds
    // nothing. Thread: UI.
    void AddButton(CPaintedStatic* control, PixelRect rect, const QString& label,
                   int releasedBitmapId, int pressedBitmapId, int index);

    // The first button whose control index is `index` takes the text and is
    // redrawn into its off-screen image only (the next presentation shows it). An
    // unknown index changes nothing. Thread: UI (other threads queue the call).
    void SetLabel(int index, const QString& text);

    // Presents every button in table order. Thread: UI.
    void PresentAll();

    // Number of buttons in the table; the label of button `position` (empty if
    // there is none). Thread: UI.
    int count() const { return static_cast<int>(buttons_.size()); }
    QString label(int position) const;

  signals:
    // A button's index; pressed is sent while the pressed face is showing.
    void pressed(int index);
    void released(int index);

  private:
    struct Button {
        QPointer<CPaintedStatic> control;
        int width = 0, height = 0;
        QString label;
        QImage releasedFace, pressedFace;
        bool pressed = false;
    };

    Button* buttonAt(int index);
    void press(int index);
    void release(int index);

    std::vector<Button> buttons_;
};
