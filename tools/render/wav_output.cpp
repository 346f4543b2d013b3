/*
 * Writes a render to a temporary WAV and then puts it in place. open reserves a fresh name beside
 * the target, or in the temporary directory for "-", and opens the writer on it. append converts
 * engine frames to the file's sample format. commit finishes the header, then renames the file
 * over the target or copies it to standard output. discard and the destructor remove the temporary
 * file.
 */
#include "tools/render/wav_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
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
    // Names are base.part-<pid>-<counter>. O_EXCL fails if the name already exists, and only that
    // case moves on to the next of up to 100 names. The empty file is closed and reopened later by
    // the writer.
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
    // Stops at the first short write; the flush result below also counts toward success.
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
    // A second open first drops the previous temporary file.
    discard();
    target_ = target;
    toStdout_ = target == "-";
    std::string base;
    if (toStdout_) {
        base = (std::filesystem::temp_directory_path() / "korvane-render.wav").string();
    } else {
        struct stat info {};
        // A directory target is refused before any temporary name is reserved beside it.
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
    format_ = format;
    if (!writer_.open(tempPath_, format)) {
        error = errno;
        discard();
        return describe(target, error);
    }
    return {};
}

WaveFormat WavOutput::renderFormat(const WaveFormat& file) {
    if (file.formatTag != kWaveFormatPcm || file.bitsPerSample != 24) {
        return file;
    }
    WaveFormat ring = file;
    ring.formatTag = kWaveFormatFloat;
    ring.bitsPerSample = 32;
    // Example: stereo 24-bit at 44100 Hz becomes float with blockAlign 8 and 352800 bytes per
    // second.
    ring.blockAlign = static_cast<uint16_t>(4 * file.channels);
    ring.avgBytesPerSec = ring.samplesPerSec * ring.blockAlign;
    return ring;
}

bool WavOutput::append(const int16_t* words, uint64_t frames) {
    // 16-bit frames pass straight through. Otherwise each value is a float stored in two 16-bit
    // words, which memcpy reads without aliasing issues.
    if (format_.bitsPerSample == 16) {
        return writer_.append(words, frames);
    }
    const uint64_t values = frames * format_.channels;
    // Each value takes 4 bytes for 32-bit floats or 3 for 24-bit output.
    bytes_.resize(values * (format_.bitsPerSample / 8));
    for (uint64_t i = 0; i < values; ++i) {
        float value = 0.0f;
        std::memcpy(&value, words + 2 * i, sizeof value);
        if (format_.bitsPerSample == 32) {
            std::memcpy(&bytes_[4 * i], &value, sizeof value);  // little-endian machines
            continue;
        }
        // Clamped to full scale (NaN is silence), rounded to the nearest step.
        const double clamped = std::isnan(value) ? 0.0 : std::clamp<double>(value, -1.0, 1.0);
        // 8388607 is the largest 24-bit value, so 1.0 gives 0x7FFFFF and 0.5 gives
        // lround(4194303.5) = 4194304.
        const auto sample = static_cast<int32_t>(std::lround(clamped * 8388607.0));
        // The unsigned cast keeps the two's-complement bits; the low three bytes are stored
        // little-endian, so -1 becomes FF FF FF.
        const auto bits = static_cast<uint32_t>(sample);
        bytes_[3 * i] = static_cast<unsigned char>(bits & 0xFF);
        bytes_[3 * i + 1] = static_cast<unsigned char>((bits >> 8) & 0xFF);
        bytes_[3 * i + 2] = static_cast<unsigned char>((bits >> 16) & 0xFF);
    }
    return writer_.appendBytes(bytes_.data(), frames);
}

std::string WavOutput::commit() {
    const bool finished = writer_.finish();
    // errno is read right after finish, before discard can change it.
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
    // rename replaces an existing target in one step.
    if (::rename(tempPath_.c_str(), target_.c_str()) != 0) {
        const int renameError = errno;
        discard();
        return describe(target_, renameError);
    }
    // Clearing the path stops discard and the destructor from unlinking the renamed file.
    tempPath_.clear();
    return {};
}

void WavOutput::discard() {
    // The writer is closed before its file is unlinked.
    if (writer_.isOpen()) {
        writer_.finish();
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}
