// A static control that the application paints itself: it owns an off-screen
// image that every drawing step paints into and a presented image that its
// paint event shows, and it reports the left mouse button through its signals.
// The four painted-control kinds (background picture, picture buttons, toggle
// grid, keyboard view) are built on it; the kind that positions a control takes
// its mouse.
#pragma once

#include <QImage>
#include <QWidget>

class QMouseEvent;
class QPaintEvent;

// (left, top)-(right, bottom) in the parent's client pixels; right and bottom are
// exclusive, so width = right - left and height = bottom - top.
struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

class CPaintedStatic : public QWidget {
    Q_OBJECT
  public:
    // The background control takes no mouse: clicks on it reach the dialog.
    static constexpr int kBackgroundControlId = 1005;

    // controlId is one of the main dialog's static controls, 1005..1014. Thread: UI.
    CPaintedStatic(QWidget* parent, int controlId);
    ~CPaintedStatic() override;

    // Thread: UI.
    int controlId() const { return controlId_; }

    int index = -1;   // position in its kind's table, -1 until set
    int pressed = 0;  // 1 between a left press and its release or leave

    // Disconnects whatever received the control's mouse before: the kind that
    // positions a control is the only one to hear it. Thread: UI.
    void releaseMouse();

    // The image every drawing step paints into; null until a kind positions the
    // control. Thread: UI.
    QImage& offscreenImage() { return offscreen_; }
    // What the control shows on screen. Thread: UI.
    const QImage& presentedImage() const { return presented_; }

    // The common creation step of every kind: moves the control to (left, top)
    // with the rectangle's size, raises it above its siblings and gives it an
    // off-screen image of that size (black, as a fresh compatible bitmap is).
    // A rectangle with a negative extent is taken as empty. Thread: UI.
    void position(const PixelRect& rect);

    // Drops the off-screen image (the kind that drew it is gone); what was
    // presented stays on screen. Thread: UI.
    void releaseOffscreen();

    // Copies the off-screen image to the presented one and schedules a repaint.
    // An empty off-screen image copies nothing. A repaint is then a single copy of
    // the presented image, never a redraw. Thread: UI.
    void Present();

  signals:
    // x and y are the mouse position in the control's client pixels, (-1, -1)
    // for a release caused by the mouse leaving the control; index is the
    // control's index. Only a control with a receiver of mousePressed hears
    // the mouse leave while pressed.
    void mousePressed(int x, int y, int index);
    void mouseReleased(int x, int y, int index);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void leave();

    int controlId_;
    bool leaveArmed_ = false;  // a press asked to hear when the mouse leaves
    QImage offscreen_;
    QImage presented_;
};
