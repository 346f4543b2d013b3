// Whole-block settings files. Failures are reported under GENE and returned;
// the process never ends for a file (the session's preparations would be lost),
// not even when memory runs out: that reports GENE 01000002 and fails the
// action like any other error.
#pragma once

#include <cstdint>
#include <string>

// 1 if the file can be opened for reading (a directory cannot), else 0.
// Thread: any.
int FileExists(const std::string& path);

// Reads up to `size` bytes of the file into `block`; returns 1. A shorter file
// replaces only the start of the block and reports GENE 0100000A; a longer one
// contributes its first `size` bytes silently. A file that cannot be opened or
// read (a directory included) reports GENE 01000007, leaves the block as it was
// and returns 0. Thread: UI.
int ReadWholeBlock(const std::string& path, void* block, std::int32_t size);

// Writes `size` bytes of `block` as the whole file: into a temporary file in the
// same directory, flushed to disk, then renamed over the target, so the target
// is either the old file or the complete new one. 1 on success. On failure
// reports GENE 01000007, leaves any previous file intact, removes the temporary
// file and returns 0. Thread: UI.
int WriteWholeBlock(const std::string& path, const void* block, std::int32_t size);

// A block bound to its file: loaded at creation, written back at destruction.
class CSettingsFile {
  public:
    // Load() if the file exists, else copies `size` bytes of `defaults` into
    // `block` (defaults may be the block itself). `block` must outlive the
    // object. Thread: UI.
    CSettingsFile(const std::string& path, void* block, std::int32_t size, const void* defaults);
    // WriteWholeBlock(path, block, size); a failure is reported, nothing else.
    // Thread: UI.
    virtual ~CSettingsFile();
    CSettingsFile(const CSettingsFile&) = delete;
    CSettingsFile& operator=(const CSettingsFile&) = delete;

    // ReadWholeBlock(path, block, size). Thread: UI.
    int Load();
    // Thread: any.
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    void* block_;
    std::int32_t size_;
};
