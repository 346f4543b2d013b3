/*
 * A function-local static holds a replaceable wait function. WaitWithoutInput uses it when it is
 * set and otherwise falls back to a local event loop that a single-shot timer ends.
 */
#include "app/ui/ui_wait.h"

#include <QEventLoop>
#include <QTimer>

namespace {

UiWaitFunction& waitSlot() {
    static UiWaitFunction wait;
    return wait;
}

void waitInEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

void WaitWithoutInput(int ms) {
    // Zero or a negative value returns at once, and neither way of waiting runs.
    if (ms <= 0) {
        return;
    }
    if (waitSlot()) {
        waitSlot()(ms);
    } else {
        waitInEventLoop(ms);
    }
}

UiWaitFunction SetUiWaitFunction(UiWaitFunction wait) {
    UiWaitFunction previous = std::move(waitSlot());
    waitSlot() = std::move(wait);
    return previous;
}
