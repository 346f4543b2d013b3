#include "plugin/lv2_ui/x_error_trap.h"

#include <atomic>

namespace editor {

namespace {

// The innermost trap set on this thread; each trap links to the one it nests in.
thread_local XErrorTrap* t_innermost = nullptr;
// The handler in place before the outermost trap: where the errors of other
// threads' and other connections' requests go while a trap is set.
std::atomic<XErrorHandler> g_before{nullptr};

}  // namespace

// Errors of requests made before the trap, whose answers may still be on
// their way, belong to whoever made them: their serial numbers lie below the
// trap's first request.
XErrorTrap::XErrorTrap(Display* display)
    : display_(display), firstRequest_(NextRequest(display)), outer_(t_innermost) {
    t_innermost = this;
    previous_ = XSetErrorHandler(&XErrorTrap::handle);
    if (previous_ != &XErrorTrap::handle) {
        g_before.store(previous_);
    }
}

XErrorTrap::~XErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
    t_innermost = outer_;
}

bool XErrorTrap::failed() {
    XSync(display_, False);
    return failed_;
}

int XErrorTrap::handle(Display* display, XErrorEvent* error) {
    for (XErrorTrap* trap = t_innermost; trap != nullptr; trap = trap->outer_) {
        if (trap->display_ == display && error->serial >= trap->firstRequest_) {
            trap->failed_ = true;
            return 0;
        }
    }
    // Not ours: the handler that was there before any trap decides.
    const XErrorHandler before = g_before.load();
    return before != nullptr ? before(display, error) : 0;
}

}  // namespace editor
