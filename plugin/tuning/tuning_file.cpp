#include "plugin/tuning/tuning_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace tuning {

namespace {

// Closes the descriptor on every way out.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

std::string systemMessage(int error) {
    return std::generic_category().message(error);
}

}  // namespace

TuningResult<std::string> readTuningFile(const std::string& path, std::size_t maxBytes) {
    const auto fail = [&](std::string message) { return TuningError{path, 0, std::move(message)}; };
    if (path.empty()) {
        return fail("no file named");
    }
    if (path.find('\0') != std::string::npos) {
        // The system would read the name only up to the NUL: another file.
        return fail("the file name holds a NUL byte");
    }
    // Non-blocking, so that a FIFO without a writer cannot hold the worker in
    // open(); a regular file reads the same either way.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        const int error = errno;
        return fail(error == ENOENT ? "no such file (it may have been moved or deleted)"
                                    : "cannot be opened: " + systemMessage(error));
    }
    // Checked on the open file, not the name, so it is the file that is read.
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        return fail("cannot be examined: " + systemMessage(errno));
    }
    if (S_ISDIR(status.st_mode)) {
        return fail("is a folder, not a file");
    }
    if (!S_ISREG(status.st_mode)) {
        return fail("is not a regular file");
    }
    const auto tooLarge = [&] {
        return fail("is larger than the " + std::to_string(maxBytes) +
                    " bytes a tuning file may have");
    };
    if (static_cast<std::uintmax_t>(status.st_size) > maxBytes) {
        return tooLarge();
    }

    std::string contents(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t filled = 0;
    char probe = 0;
    while (true) {
        // One byte past the limit tells a file that grew while read.
        char* into = filled < contents.size() ? contents.data() + filled : &probe;
        const std::size_t want = filled < contents.size() ? contents.size() - filled : 1;
        const ssize_t got = ::read(file.get(), into, want);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail("cannot be read: " + systemMessage(errno));
        }
        if (got == 0) {
            break;
        }
        if (into == &probe) {
            if (contents.size() >= maxBytes) {
                return tooLarge();
            }
            contents.push_back(probe);
        }
        filled += static_cast<std::size_t>(got);
    }
    contents.resize(filled);
    return contents;
}

TuningResult<Scale> loadScale(const std::string& path) {
    TuningResult<std::string> text = readTuningFile(path);
    if (!text.ok()) {
        return text.error();
    }
    return parseScale(text.value(), path);
}

TuningResult<KeyboardMap> loadKeyboardMap(const std::string& path) {
    TuningResult<std::string> text = readTuningFile(path);
    if (!text.ok()) {
        return text.error();
    }
    return parseKeyboardMap(text.value(), path);
}

}  // namespace tuning
