/*
 * Manages the picture buttons. AddButton positions a control, takes its mouse and records a Button
 * with two faces and a label, then draws it into the control's off-screen image. A press or
 * release from the control redraws the matching face, presents it and then emits pressed or
 * released with the index. SetLabel redraws without presenting, and PresentAll shows each button's
 * current image. The destructor drops each control's off-screen image and leaves what was
 * presented on screen.
 */
#include "app/ui/picture_button.h"

#include <QPainter>

#include "app/ui/resource_bitmaps.h"

namespace {

// Draws nothing when the control is gone or has no off-screen image. Otherwise it paints white,
// then the top-left width by height part of the face, then the label.
template <typename Button>
void drawButton(Button& button) {
    if (!button.control) {
        return;
    }
    QImage& image = button.control->offscreenImage();
    if (image.isNull()) {
        return;
    }
    image.fill(Qt::white);
    QPainter painter(&image);
    const QImage& face = button.pressed ? button.pressedFace : button.releasedFace;
    if (!face.isNull()) {
        painter.drawImage(QPoint(0, 0), face, QRect(0, 0, button.width, button.height));
    }
    painter.setFont(OffscreenDefaultFont());
    painter.setPen(QColor::fromRgb(CPictureButton::kLabelColour));
    painter.drawText(QRect(2, 2, 210 - 2, 28 - 2),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, button.label);
}

}  // namespace

CPictureButton::~CPictureButton() {
    for (Button& button : buttons_) {
        if (button.control) {
            button.control->releaseOffscreen();
        }
    }
}

void CPictureButton::AddButton(CPaintedStatic* control, PixelRect rect, const QString& label,
                               int releasedBitmapId, int pressedBitmapId, int index) {
    // Without a control, or with kCapacity buttons already added, the call is ignored and nothing
    // is drawn.
    if (control == nullptr || count() >= kCapacity) {
        return;
    }
    control->position(rect);
    control->releaseMouse();
    connect(control, &CPaintedStatic::mousePressed, this,
            [this](int, int, int index) { press(index); });
    connect(control, &CPaintedStatic::mouseReleased, this,
            [this](int, int, int index) { release(index); });
    // This index is what the control's signals carry back to press and release, and what SetLabel
    // searches for.
    control->index = index;

    Button& button = buttons_.emplace_back();
    button.control = control;
    button.width = control->width();
    button.height = control->height();
    button.releasedFace = LoadBitmapResource(releasedBitmapId);
    button.pressedFace = LoadBitmapResource(pressedBitmapId);
    button.label = label;
    button.pressed = false;
    drawButton(button);
}

CPictureButton::Button* CPictureButton::buttonAt(int index) {
    if (index < 0 || index >= count()) {
        return nullptr;
    }
    return &buttons_[static_cast<std::size_t>(index)];
}

// The press draws and shows the pressed face before the command runs, so the
// command is carried out while the button looks pressed.
void CPictureButton::press(int index) {
    Button* button = buttonAt(index);
    if (button == nullptr) {
        return;
    }
    button->pressed = true;
    drawButton(*button);
    if (button->control) {
        button->control->Present();
    }
    emit pressed(index);
}

void CPictureButton::release(int index) {
    Button* button = buttonAt(index);
    if (button == nullptr) {
        return;
    }
    button->pressed = false;
    drawButton(*button);
    if (button->control) {
        button->control->Present();
    }
    emit released(index);
}

void CPictureButton::SetLabel(int index, const QString& text) {
    // Finds the button by its control's index rather than by position, and only redraws, so the
    // new label shows at the next Present.
    for (Button& button : buttons_) {
        if (button.control && button.control->index == index) {
            button.label = text;
            drawButton(button);
            return;
        }
    }
}

void CPictureButton::PresentAll() {
    for (Button& button : buttons_) {
        if (button.control) {
            button.control->Present();
        }
    }
}

QString CPictureButton::label(int position) const {
    if (position < 0 || position >= count()) {
        return QString();
    }
    return buttons_[static_cast<std::size_t>(position)].label;
}
