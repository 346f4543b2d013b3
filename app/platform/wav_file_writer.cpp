/*
 * Writes a RIFF/WAVE file in one pass. open writes a 44-byte header with zero sizes. append and
 * appendBytes stream frames after it and count them in dataBytes_. finish seeks back to rewrite
 * the header with the real sizes, then closes. A failed write sets failed_, and every later append
 * refuses until the next open; finish still patches the header but reports the failure. open calls
 * finish first, so reopening completes the previous file.
 */
#include "app/platform/wav_file_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <new>

namespace {

// 12 bytes of RIFF chunk head, 24 of fmt chunk and 8 of data chunk head.
constexpr uint64_t kHeaderBytes = 44;
// The RIFF size (file size - 8) must fit in 32 bits.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - (kHeaderBytes - 8);

// Low byte first whatever the machine's order; put32 is two put16 calls, low half first.
void put16(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

void put32(unsigned char* p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// Offsets: 4 RIFF size, 8 "WAVEfmt ", 16 fmt size 16, 20..35 format fields, 36 "data", 40 data
// size. The byte rate comes from samplesPerSec * blockAlign, not from avgBytesPerSec: 44100 * 2 =
// 88200.
std::array<unsigned char, kHeaderBytes> makeHeader(const WaveFormat& f, uint32_t dataBytes) {
    std::array<unsigned char, kHeaderBytes> h{};
    const char riff[] = "RIFF";
    const char wave[] = "WAVEfmt ";
    const char data[] = "data";
    for (int i = 0; i < 4; ++i) {
        h[i] = static_cast<unsigned char>(riff[i]);
        h[36 + i] = static_cast<unsigned char>(data[i]);
    }
    for (int i = 0; i < 8; ++i) {
        h[8 + i] = static_cast<unsigned char>(wave[i]);
    }
    put32(&h[4], static_cast<uint32_t>(dataBytes + kHeaderBytes - 8));
    put32(&h[16], 16);
    put16(&h[20], f.formatTag);
    put16(&h[22], f.channels);
    put32(&h[24], f.samplesPerSec);
    put32(&h[28], f.samplesPerSec * f.blockAlign);
    put16(&h[32], f.blockAlign);
    put16(&h[34], f.bitsPerSample);
    put32(&h[40], dataBytes);
    return h;
}

}  // namespace

WavFileWriter::~WavFileWriter() {
    finish();
}

bool WavFileWriter::open(const std::string& path, const WaveFormat& format) {
    // An open file is first completed and closed, so reopening does not leave the earlier one
    // without sizes.
    finish();
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        return false;
    }
    // Without the larger buffer the stream keeps its own: slower, not wrong.
    if (!streamBuffer_) {
        // Allocated once and kept across opens; nothrow, so a failed allocation only leaves the
        // stream's own buffer.
        streamBuffer_.reset(new (std::nothrow) char[kStreamBufferBytes]);
    }
    if (streamBuffer_) {
        // setvbuf must precede the first write on the stream, hence right after fopen.
        std::setvbuf(file_, streamBuffer_.get(), _IOFBF, kStreamBufferBytes);
    }
    format_ = format;
    dataBytes_ = 0;
    failed_ = false;
    const auto header = makeHeader(format_, 0);
    if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
        // A file that cannot take its header is closed here, so a later finish has nothing to
        // patch.
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    return true;
}

bool WavFileWriter::append(const int16_t* samples, uint64_t frames) {
    if (file_ == nullptr || failed_) {
        return false;
    }
    const uint64_t frameBytes = format_.blockAlign;
    // Whole frames still under kMaxDataBytes; the excess is cut and the call still returns true.
    // With blockAlign 4 and 10 bytes of room, room is 2 frames.
    uint64_t room = (kMaxDataBytes - dataBytes_) / frameBytes;
    if (frames > room) {
        frames = room;
    }
    const uint64_t count = frames * format_.channels;
    // Little-endian on disk whatever the machine: on a little-endian machine
    // the samples are already in that order and go out as they are.
    if constexpr (std::endian::native == std::endian::little) {
        if (std::fwrite(samples, 2, count, file_) != count) {
            failed_ = true;
            return false;
        }
        dataBytes_ += frames * frameBytes;
        return true;
    }
    // Byte-swapping path: 4096-byte chunk, 2048 samples per fwrite.
    unsigned char chunk[4096];
    uint64_t done = 0;
    while (done < count) {
        const uint64_t n = std::min<uint64_t>(count - done, sizeof(chunk) / 2);
        for (uint64_t i = 0; i < n; ++i) {
            put16(&chunk[2 * i], static_cast<uint16_t>(samples[done + i]));
        }
        if (std::fwrite(chunk, 2, n, file_) != n) {
            failed_ = true;
            return false;
        }
        done += n;
    }
    dataBytes_ += frames * frameBytes;
    return true;
}

bool WavFileWriter::appendBytes(const unsigned char* bytes, uint64_t frames) {
    if (file_ == nullptr || failed_) {
        return false;
    }
    const uint64_t frameBytes = format_.blockAlign;
    frames = std::min(frames, (kMaxDataBytes - dataBytes_) / frameBytes);
    // fwrite counts whole frames of blockAlign bytes, so a short count means a partial frame and
    // sets failed_.
    if (std::fwrite(bytes, frameBytes, frames, file_) != frames) {
        failed_ = true;
        return false;
    }
    dataBytes_ += frames * frameBytes;
    return true;
}

bool WavFileWriter::finish() {
    if (file_ == nullptr) {
        return true;
    }
    // The header is still patched after a failed append so its sizes match what was counted; the
    // result keeps the failure.
    bool ok = !failed_;
    const auto header = makeHeader(format_, static_cast<uint32_t>(dataBytes_));
    if (std::fseek(file_, 0, SEEK_SET) != 0 ||
        std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
        ok = false;
    }
    if (std::fclose(file_) != 0) {
        ok = false;
    }
    // Cleared whatever happened, so a second finish (the destructor's) returns true at once.
    file_ = nullptr;
    return ok;
}
