// Collects what is written to standard error (file descriptor 2) meanwhile.
// The instrument reports its problems, a missing sample set above all, only
// as lines on standard error; the renderer captures them to know that the
// instrument is not complete and must not be rendered with.
#pragma once

#include <string>

class StderrCapture {
  public:
    // Starts capturing; if that fails, nothing is captured. Thread: owner
    // (the process's only active thread writing to standard error).
    StderrCapture();
    // Restores standard error (what was captured is dropped unless taken).
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Restores standard error and returns what was written meanwhile.
    std::string finish();

  private:
    int saved_ = -1;
    int file_ = -1;
};
