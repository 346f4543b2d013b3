// A file mapped read-only into the process, shared with the page cache: the
// kernel brings its pages in as they are read and may drop them again, so a
// large recording costs memory only where it is kept in (tail_keeper.h).
#pragma once

#include <cstddef>
#include <string>

namespace concert {

// Thread: owner (per object); what it maps may be read from any thread while it lives.
class MappedFile {
  public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps the whole of the regular file `path`. Answers false with `what`
    // said (missing, not a regular file, empty, no address space), mapping
    // nothing. Thread: any but render.
    bool map(const std::string& path, std::string& what);

    const std::byte* data() const { return data_; }
    std::size_t size() const { return size_; }

  private:
    void unmap();

    const std::byte* data_ = nullptr;
    std::size_t size_ = 0;
};

// The system's page size, for ranges given to the kernel. Thread: any.
std::size_t pageSize();

// Brings the pages of [start, start + length) into the process's memory from
// the page cache or the disk, blocking until they are there, so that reading
// them later costs no fault. The range need not be page-aligned. Answers false
// when a page cannot be read (the file was cut short under the mapping).
// Thread: any but render.
bool bringIn(const std::byte* start, std::size_t length);

// Lets the pages wholly inside [start, start + length) go: the mapping stays
// valid and reads them back in from the page cache when next read.
// Thread: any but render.
void letGo(const std::byte* start, std::size_t length);

}  // namespace concert
