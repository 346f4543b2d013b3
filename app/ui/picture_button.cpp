#include "app/ui/picture_button.h"

#include <array>

#include <QPainter>
#include <QPointer>

#include "app/ui/resource_bitmaps.h"

namespace {

struct Button {
    QPointer<CPaintedStatic> control;
    int width = 0, height = 0;
    QString label;
    QImage releasedFace, pressedFace;
    bool pressed = false;
};

std::array<Button, CPictureButton::kCapacity> g_buttons;
int g_buttonCount = 0;
CPictureButton::Callback g_onPress = nullptr;
CPictureButton::Callback g_onRelease = nullptr;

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

Button* buttonAt(int index) {
    if (index < 0 || index >= g_buttonCount) {
        return nullptr;
    }
    return &g_buttons[index];
}

// The press draws and shows the pressed face before the command runs, so the
// command is carried out while the button looks pressed.
void pressButton(int, int, int index) {
    Button* button = buttonAt(index);
    if (button == nullptr) {
        return;
    }
    button->pressed = true;
    drawButton(*button);
    if (button->control) {
        button->control->Present();
    }
    if (g_onPress != nullptr) {
        g_onPress(index);
    }
}

void releaseButton(int, int, int index) {
    Button* button = buttonAt(index);
    if (button == nullptr) {
        return;
    }
    button->pressed = false;
    drawButton(*button);
    if (button->control) {
        button->control->Present();
    }
    if (g_onRelease != nullptr) {
        g_onRelease(index);
    }
}

}  // namespace

CPictureButton::~CPictureButton() {
    for (int i = 0; i < g_buttonCount; ++i) {
        if (g_buttons[i].control) {
            g_buttons[i].control->releaseOffscreen();
        }
        g_buttons[i] = Button{};
    }
    g_buttonCount = 0;
    g_onPress = nullptr;
    g_onRelease = nullptr;
}

void CPictureButton::Create(Callback onPress, Callback onRelease, CPaintedStatic* control,
                            PixelRect rect, const QString& label, int releasedBitmapId,
                            int pressedBitmapId, int index) {
    g_onPress = onPress;
    g_onRelease = onRelease;
    AddButton(control, rect, label, releasedBitmapId, pressedBitmapId, index);
}

void CPictureButton::AddButton(CPaintedStatic* control, PixelRect rect, const QString& label,
                               int releasedBitmapId, int pressedBitmapId, int index) {
    if (control == nullptr || g_buttonCount >= kCapacity) {
        return;
    }
    control->position(rect);
    control->onPress = pressButton;
    control->onRelease = releaseButton;
    control->index = index;

    Button& button = g_buttons[g_buttonCount++];
    button.control = control;
    button.width = control->width();
    button.height = control->height();
    button.releasedFace = LoadBitmapResource(releasedBitmapId);
    button.pressedFace = LoadBitmapResource(pressedBitmapId);
    button.label = label;
    button.pressed = false;
    drawButton(button);
}

void CPictureButton::SetLabel(int index, const QString& text) {
    for (int i = 0; i < g_buttonCount; ++i) {
        Button& button = g_buttons[i];
        if (button.control && button.control->index == index) {
            button.label = text;
            drawButton(button);
            return;
        }
    }
}

void CPictureButton::PresentAll() {
    for (int i = 0; i < g_buttonCount; ++i) {
        if (g_buttons[i].control) {
            g_buttons[i].control->Present();
        }
    }
}

int CPictureButton::count() {
    return g_buttonCount;
}

QString CPictureButton::label(int position) {
    const Button* button = buttonAt(position);
    return button != nullptr ? button->label : QString();
}
