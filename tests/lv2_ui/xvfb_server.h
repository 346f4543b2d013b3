// A private X server for the editor's tests: Xvfb on a display it picks itself
// (-displayfd), ended with the object. Thread: the test's.
#pragma once

#include <sys/types.h>

#include <string>

class XvfbServer {
  public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", or empty when Xvfb could not start.
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};
