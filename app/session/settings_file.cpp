#include "app/session/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

#include "app/midi/error_catalogs.h"
#include "app/platform/app_message.h"

namespace {

// The GENE lines of the catalogue, shown through a report of the settings'
// own: the catalogue's report ends the process on out of memory, and a
// settings file must never end the program, whose preparations would be lost
// with it. Without the memory to format the line nothing is shown; the caller
// still fails its action.
void reportSettingsError(std::uint32_t code) {
    try {
        showAppMessage(FormatReportLine(CatalogModule::GENE, code), kCatalogCaption);
    } catch (const std::bad_alloc&) {
    }
}

// Opens for reading without blocking on a FIFO. A directory counts as
// unopenable: open() accepts it read-only, but it holds no settings bytes and
// every read() of it fails, so it is refused here, before anything is read,
// and reported as the file that cannot be opened. -1 on failure.
int openForReading(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    // Reads of a pipe should wait for its writer like any file read.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

// Reads until `size` bytes or the end. The count read, or -1 on a read error.
std::int64_t readUpTo(int fd, unsigned char* into, std::int32_t size) {
    std::int64_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, into + done, static_cast<size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += n;
    }
    return done;
}

bool writeAll(int fd, const unsigned char* from, std::int32_t size) {
    std::int64_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, from + done, static_cast<size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += n;
    }
    return true;
}

std::string directoryOf(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// A name beside the target that no other writer uses: the process id and a
// counter, created exclusively.
int createTemporaryBeside(const std::string& path, std::string& tempPath) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = path + ".tmp-" + std::to_string(::getpid()) + "-" +
                   std::to_string(counter.fetch_add(1));
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

}  // namespace

int FileExists(const std::string& path) {
    const int fd = openForReading(path);
    if (fd < 0) {
        return 0;
    }
    ::close(fd);
    return 1;
}

int ReadWholeBlock(const std::string& path, void* block, std::int32_t size) {
    if (block == nullptr || size < 0) {
        reportSettingsError(kGeneCannotOpenFile);
        return 0;
    }
    const int fd = openForReading(path);
    if (fd < 0) {
        reportSettingsError(kGeneCannotOpenFile);
        return 0;
    }
    // Read aside first, so a read that fails midway leaves the block untouched.
    std::vector<unsigned char> bytes;
    try {
        bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        ::close(fd);
        reportSettingsError(kGeneOutOfMemory);
        return 0;
    }
    const std::int64_t count = readUpTo(fd, bytes.data(), size);
    ::close(fd);
    if (count < 0) {
        reportSettingsError(kGeneCannotOpenFile);
        return 0;
    }
    std::memcpy(block, bytes.data(), static_cast<size_t>(count));
    if (count < size) {
        reportSettingsError(kGeneDataTooLarge);
    }
    return 1;
}

int WriteWholeBlock(const std::string& path, const void* block, std::int32_t size) {
    if (block == nullptr || size < 0 || path.empty()) {
        reportSettingsError(kGeneCannotOpenFile);
        return 0;
    }
    std::string tempPath;
    int fd = -1;
    try {
        fd = createTemporaryBeside(path, tempPath);
    } catch (const std::bad_alloc&) {
        // Only the name was being built: no file exists yet.
        reportSettingsError(kGeneOutOfMemory);
        return 0;
    }
    if (fd < 0) {
        reportSettingsError(kGeneCannotOpenFile);
        return 0;
    }
    // A file replaced keeps its permissions; a new one gets the umask's.
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        ::fchmod(fd, old.st_mode & 07777);
    }
    bool ok = writeAll(fd, static_cast<const unsigned char*>(block), size);
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tempPath.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tempPath.c_str());
        reportSettingsError(kGeneCannotOpenFile);
        return 0;
    }
    // The rename itself reaches the disk with the directory. The file is in
    // place already: a directory that cannot be named for want of memory is
    // left to the system to write back.
    try {
        const int dir = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    } catch (const std::bad_alloc&) {
    }
    return 1;
}

CSettingsFile::CSettingsFile(const std::string& path, void* block, std::int32_t size,
                             const void* defaults)
    : path_(path), block_(block), size_(size) {
    if (FileExists(path_) != 0) {
        Load();
    } else if (block_ != nullptr && defaults != nullptr && defaults != block_ && size_ > 0) {
        std::memcpy(block_, defaults, static_cast<size_t>(size_));
    }
}

CSettingsFile::~CSettingsFile() {
    WriteWholeBlock(path_, block_, size_);
}

int CSettingsFile::Load() {
    return ReadWholeBlock(path_, block_, size_);
}
