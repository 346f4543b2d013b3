/*
 * Routes the program's reports to modal boxes. The installed handler shows a report at once on the
 * UI thread. From another thread it queues the report there and polls for its OK. A counter kept
 * by UiBlockedOnWorkers objects, and the application closing down, let the polling thread stop
 * waiting, so it never blocks on a UI thread that is waiting for it.
 */
#include "app/ui/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include "app/platform/app_message.h"

namespace {

// The number of live UiBlockedOnWorkers objects; each nested object adds one.
std::atomic<int> uiBlockedOnWorkers{0};
QPointer<QWidget> boxOwner;

void reportFromUiThread(const std::string& text, const std::string& caption) {
    ShowMessageBox(text, caption);
}

void reportFromOtherThread(const std::string& text, const std::string& caption) {
    QCoreApplication* app = QCoreApplication::instance();
    // Shared ownership keeps the promise alive in the queued lambda even after this thread returns
    // early.
    auto shown = std::make_shared<std::promise<void>>();
    std::future<void> done = shown->get_future();
    const bool queued = QMetaObject::invokeMethod(
        app,
        [text, caption, shown] {
            ShowMessageBox(text, caption);
            shown->set_value();
        },
        Qt::QueuedConnection);
    // If the call could not be queued, no box will answer, so the thread goes on at once.
    if (!queued) {
        return;
    }
    // Poll rather than wait outright: the UI thread may start waiting for this
    // thread after the report was queued (a stop of the playback), and from then
    // on the report must not hold this thread.
    while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        if (uiBlockedOnWorkers.load() > 0 || QCoreApplication::closingDown()) {
            return;
        }
    }
}

}  // namespace

void ShowMessageBox(const std::string& text, const std::string& caption) {
    // Without a set owner the active window is used, which can be null, giving a box with no
    // parent.
    QWidget* owner = boxOwner ? boxOwner.data() : QApplication::activeWindow();
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Ok, owner);
    box.exec();
}

void InstallMessageBoxHandler() {
    setAppMessageHandler([](const std::string& text, const std::string& caption) {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) {
            return;
        }
        if (QThread::currentThread() == app->thread()) {
            reportFromUiThread(text, caption);
        } else {
            reportFromOtherThread(text, caption);
        }
    });
}

void SetMessageBoxOwner(QWidget* owner) {
    boxOwner = owner;
}

UiBlockedOnWorkers::UiBlockedOnWorkers() {
    uiBlockedOnWorkers.fetch_add(1);
}

UiBlockedOnWorkers::~UiBlockedOnWorkers() {
    uiBlockedOnWorkers.fetch_sub(1);
}
