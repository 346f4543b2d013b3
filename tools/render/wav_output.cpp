#include "tools/render/wav_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

std::string describe(const std::string& path, int error) {
    return "cannot write " + path + ": " + std::strerror(error);
}

// Reserves a fresh name; the writer then opens it.
bool reserve(const std::string& base, std::string& path, int& error) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = base + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (errno != EEXIST) {
            error = errno;
            return false;
        }
    }
    error = EEXIST;
    return false;
}

bool copyToStdout(const std::string& path) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        return false;
    }
    char buffer[65536];
    bool ok = true;
    std::size_t n = 0;
    while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        ok = std::fwrite(buffer, 1, n, stdout) == n;
    }
    ok = ok && !std::ferror(in) && std::fflush(stdout) == 0;
    std::fclose(in);
    return ok;
}

}  // namespace

WavOutput::~WavOutput() {
    discard();
}

std::string WavOutput::open(const std::string& target, const WaveFormat& format) {
    discard();
    target_ = target;
    toStdout_ = target == "-";
    std::string base;
    if (toStdout_) {
        base = (std::filesystem::temp_directory_path() / "korvane-render.wav").string();
    } else {
        struct stat info {};
        if (::stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            return describe(target, EISDIR);
        }
        base = target;
    }
    int error = 0;
    if (!reserve(base, tempPath_, error)) {
        tempPath_.clear();
        return describe(toStdout_ ? base : target, error);
    }
    if (!writer_.open(tempPath_, format)) {
        error = errno;
        discard();
        return describe(target, error);
    }
    return {};
}

bool WavOutput::append(const int16_t* samples, uint64_t frames) {
    return writer_.append(samples, frames);
}

std::string WavOutput::commit() {
    const bool finished = writer_.finish();
    const int error = errno;
    if (!finished) {
        discard();
        return describe(toStdout_ ? "standard output" : target_, error);
    }
    if (toStdout_) {
        const bool copied = copyToStdout(tempPath_);
        const int copyError = errno;
        discard();
        return copied ? std::string() : describe("standard output", copyError);
    }
    if (::rename(tempPath_.c_str(), target_.c_str()) != 0) {
        const int renameError = errno;
        discard();
        return describe(target_, renameError);
    }
    tempPath_.clear();
    return {};
}

void WavOutput::discard() {
    if (writer_.isOpen()) {
        writer_.finish();
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}
