#include "app/ui/painted_static.h"

#include <algorithm>

#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>

CPaintedStatic::CPaintedStatic(QWidget* parent, int controlId)
    : QWidget(parent), controlId_(controlId) {
    if (controlId == kBackgroundControlId) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Visible like the template's static controls, also when the dialog is
    // already on screen.
    show();
}

CPaintedStatic::~CPaintedStatic() = default;

void CPaintedStatic::releaseMouse() {
    disconnect(this, &CPaintedStatic::mousePressed, nullptr, nullptr);
    disconnect(this, &CPaintedStatic::mouseReleased, nullptr, nullptr);
}

void CPaintedStatic::position(const PixelRect& rect) {
    const int width = std::max(0, rect.right - rect.left);
    const int height = std::max(0, rect.bottom - rect.top);
    setGeometry(rect.left, rect.top, width, height);
    raise();
    // What was presented belonged to the old place and size.
    presented_ = QImage();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    if (width > 0 && height > 0) {
        offscreen_ = QImage(width, height, QImage::Format_RGB32);
        offscreen_.fill(Qt::black);
    } else {
        offscreen_ = QImage();
    }
}

void CPaintedStatic::releaseOffscreen() {
    offscreen_ = QImage();
}

void CPaintedStatic::Present() {
    if (offscreen_.isNull()) {
        return;
    }
    // Sharing the data is the copy: the next drawing step into the off-screen
    // image detaches it, so the presented picture never changes behind our back.
    // An image that already shares the off-screen data is on screen (or about to
    // be), so presenting it again schedules nothing.
    if (presented_.cacheKey() == offscreen_.cacheKey()) {
        return;
    }
    presented_ = offscreen_;
    // The presented image covers the whole control, so the dialog beneath need not
    // repaint with it; that also keeps a paint of the dialog that presents its
    // controls from scheduling another paint of the dialog.
    setAttribute(Qt::WA_OpaquePaintEvent, presented_.size() == size());
    update();
}

void CPaintedStatic::paintEvent(QPaintEvent*) {
    if (presented_.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.drawImage(0, 0, presented_);
}

void CPaintedStatic::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    pressed = 1;
    leaveArmed_ = isSignalConnected(QMetaMethod::fromSignal(&CPaintedStatic::mousePressed));
    if (leaveArmed_) {
        const QPoint p = event->position().toPoint();
        emit mousePressed(p.x(), p.y(), index);
    }
}

void CPaintedStatic::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    const QPoint p = event->position().toPoint();
    if (!rect().contains(p)) {
        // The button came up over another window: if the mouse left without a move
        // being seen, that leave is the release; otherwise it was reported already.
        if (pressed == 1 && leaveArmed_) {
            leave();
        }
        pressed = 0;
        return;
    }
    pressed = 0;
    leaveArmed_ = false;
    emit mouseReleased(p.x(), p.y(), index);
}

void CPaintedStatic::mouseMoveEvent(QMouseEvent* event) {
    if (pressed == 1 && leaveArmed_ && !rect().contains(event->position().toPoint())) {
        leave();
    }
    QWidget::mouseMoveEvent(event);
}

// A window that opens over the control while the button is down (a button's
// command opening a file dialog) takes the mouse away for good: the release
// never comes here, so that leave is the release, as the mouse leaving the
// control would be.
void CPaintedStatic::leaveEvent(QEvent* event) {
    if (pressed == 1 && leaveArmed_) {
        leave();
    }
    QWidget::leaveEvent(event);
}

void CPaintedStatic::leave() {
    leaveArmed_ = false;
    if (pressed != 1) {
        return;
    }
    pressed = 0;
    emit mouseReleased(-1, -1, index);
}
