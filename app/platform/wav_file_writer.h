// Writes 16-bit PCM to a RIFF/WAVE file as it arrives; the sizes in the header
// are filled in by finish, so a finished file is valid whatever its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "app/platform/wave_format.h"

class WavFileWriter {
  public:
    WavFileWriter() = default;
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;
    ~WavFileWriter();

    // Creates (or truncates) the file and writes a header with empty sizes.
    // Thread: owner.
    bool open(const std::string& path, const WaveFormat& format);
    // Appends frames of interleaved 16-bit samples. Data beyond what a RIFF
    // size field can describe is dropped so the file stays valid.
    // Thread: owner.
    bool append(const int16_t* samples, uint64_t frames);
    // Appends frames already laid out as the file holds them: blockAlign
    // little-endian bytes each (24-bit samples, floats). Thread: owner.
    bool appendBytes(const unsigned char* bytes, uint64_t frames);
    // Writes the sizes and closes the file. Thread: owner.
    bool finish();

    bool isOpen() const { return file_ != nullptr; }
    uint64_t dataBytes() const { return dataBytes_; }

  private:
    // Room for a quarter of a megabyte of samples between two writes to the
    // file: the stream's default of one block made a write call every 2048
    // samples, a sizeable part of an offline render.
    static constexpr std::size_t kStreamBufferBytes = 256 * 1024;

    std::FILE* file_ = nullptr;
    std::unique_ptr<char[]> streamBuffer_;
    WaveFormat format_{};
    uint64_t dataBytes_ = 0;
    bool failed_ = false;
};
