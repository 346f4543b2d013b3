// Catches the X errors of one sequence of requests on one connection, so that
// a failed request (the host destroyed its parent window, and ours with it)
// is a value the editor reads instead of the end of the process, which is what
// Xlib's default error handler does.
//
// Xlib has one error handler for the whole process, and the host has its own
// connections and may have its own handler. While a trap is set, the handler
// takes only the errors of requests made on the trap's connection since the
// trap was set; every other error goes on to the handler that was in place
// before, as if no trap were there. Traps nest (the innermost one set on a
// connection takes its errors) and are undone in the reverse order.
//
// Thread: UI (the thread that makes the requests, which is where Xlib calls
// the handler), for every member.
#pragma once

#include <X11/Xlib.h>

namespace editor {

class XErrorTrap {
  public:
    explicit XErrorTrap(Display* display);
    // Waits for the server's answer to every request of the sequence, then
    // puts back the handler that was in place before.
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Whether any request made on the connection since the trap was set has
    // failed (waits for the server's answer to them).
    bool failed();

  private:
    static int handle(Display* display, XErrorEvent* error);

    Display* display_;
    unsigned long firstRequest_;
    bool failed_ = false;
    XErrorHandler previous_;
    XErrorTrap* outer_;
};

}  // namespace editor
