/*
 * Redirects file descriptor 2 into an unlinked temporary file until finish restores it and reads
 * the text back. saved_ below 0 means no capture is active, so finish and the destructor do
 * nothing after a failed start or a second call.
 */
#include "tools/render/stderr_capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

StderrCapture::StderrCapture() {
    std::FILE* temp = std::tmpfile();
    if (temp == nullptr) {
        return;
    }
    file_ = ::dup(::fileno(temp));
    std::fclose(temp);  // the duplicate keeps the unlinked file alive
    // Flushes buffered stdio output now, so text written earlier reaches the real standard error.
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    if (file_ < 0 || saved_ < 0 || ::dup2(file_, STDERR_FILENO) < 0) {
        if (saved_ >= 0) {
            ::close(saved_);
        }
        if (file_ >= 0) {
            ::close(file_);
        }
        saved_ = file_ = -1;
    }
}

StderrCapture::~StderrCapture() {
    finish();
}

std::string StderrCapture::finish() {
    if (saved_ < 0) {
        return {};
    }
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
    std::string text;
    // Writes left the offset at the end, so the file is read back from its start.
    if (::lseek(file_, 0, SEEK_SET) == 0) {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(file_, buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(file_);
    file_ = -1;
    return text;
}
