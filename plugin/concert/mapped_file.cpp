/*
 * Maps a whole regular file read-only and shared with the page cache, and owns that mapping until
 * it is destroyed or moved from. It also gives page-rounded helpers that fill in or drop ranges of
 * any mapping. map() drops any earlier mapping first. A move hands the address over and leaves the
 * source null, so only one object ever unmaps it. bringIn() widens its range outwards to whole
 * pages, while letGo() narrows its range inwards, so it never drops a page that lies partly
 * outside the range.
 */
#include "plugin/concert/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

namespace concert {

namespace {

std::uintptr_t address(const std::byte* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

}  // namespace

// An object that was never mapped or was moved from holds null, so unmap() does nothing for it.
MappedFile::~MappedFile() {
    unmap();
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    // Without this check, a self-move would unmap the file and then take the null it just wrote.
    if (this != &other) {
        unmap();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void MappedFile::unmap() {
    if (data_ != nullptr) {
        ::munmap(const_cast<std::byte*>(data_), size_);
        data_ = nullptr;
        size_ = 0;
    }
}

bool MappedFile::map(const std::string& path, std::string& what) {
    // Dropping the old mapping first means a failed map() leaves the object empty.
    unmap();
    // Not blocking on a FIFO put where a recording should be.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        // ENOENT is reported as missing; any other error is reported with the system's message.
        what = error == ENOENT ? "is missing"
                               : "cannot be opened: " + std::generic_category().message(error);
        return false;
    }
    struct stat status {};
    // A failed fstat is also reported as "is not a regular file".
    bool fine = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (!fine) {
        what = "is not a regular file";
    } else if (status.st_size <= 0) {
        what = "is empty";
        fine = false;
    } else {
        // st_size is positive here, so the cast cannot wrap.
        const auto size = static_cast<std::size_t>(status.st_size);
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (mapped == MAP_FAILED) {
            what = "cannot be mapped: " + std::generic_category().message(errno);
            fine = false;
        } else {
            data_ = static_cast<const std::byte*>(mapped);
            size_ = size;
        }
    }
    ::close(fd);  // the mapping holds the file
    return fine;
}

std::size_t pageSize() {
    static const std::size_t size = [] {
        const long said = ::sysconf(_SC_PAGESIZE);
        return said > 0 ? static_cast<std::size_t>(said) : std::size_t{4096};
    }();
    return size;
}

bool bringIn(const std::byte* start, std::size_t length) {
    if (length == 0) {
        return true;
    }
    const std::size_t page = pageSize();
    // Masking works because the page size is a power of two. With page 4096, start 0x1010 and
    // length 0x2000, first is 0x1000 and end is 0x3010, covering the pages 0x1000 to 0x3FFF.
    const std::uintptr_t first = address(start) & ~(page - 1);
    const std::uintptr_t end = address(start) + length;
    // MADV_POPULATE_READ reports a page beyond the file's end as an error where
    // a read would raise SIGBUS.
    if (::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_READ) == 0) {
        return true;
    }
    // EINVAL means the kernel does not know the advice; any other error means a page could not be
    // read.
    if (errno != EINVAL) {
        return false;
    }
    // A kernel before 5.14: the pages are read ahead into the page cache, and
    // the first read of each maps it.
    ::madvise(reinterpret_cast<void*>(first), end - first, MADV_WILLNEED);
    // The result of MADV_WILLNEED is not checked.
    return true;
}

void letGo(const std::byte* start, std::size_t length) {
    const std::size_t page = pageSize();
    // Rounded inwards: with page 4096, start 0x1010 and length 0x3000, first is 0x2000 and end is
    // 0x4000. Only 0x2000 to 0x3FFF is dropped, and the partial pages at either end stay in.
    const std::uintptr_t first = (address(start) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (address(start) + length) & ~(page - 1);
    // A range that holds no whole page gives first >= end and drops nothing.
    if (first < end) {
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
    }
}

}  // namespace concert
