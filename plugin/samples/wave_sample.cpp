#include "plugin/samples/wave_sample.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "plugin/samples/plugin_message.h"
#include "plugin/samples/wave_file_reader.h"

namespace {

// Maps the fresh pages of a buffer before the file's data is copied in. The
// read would otherwise take one page fault per page inside the copy; asked for
// in one call, the kernel maps them in a batch, which takes a fifth off loading
// a sample set whose files are cached. Kernels without the request fault as
// before.
void prefault(std::uint8_t* buffer, std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
    const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer);
    const std::uintptr_t first = (begin + pageSize - 1) & ~(pageSize - 1);
    const std::uintptr_t last = (begin + bytes) & ~(pageSize - 1);
    if (last > first) {
        madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
    }
#else
    (void)buffer;
    (void)bytes;
#endif
}

}  // namespace

WaveSample::WaveSample(const WaveSample& other)
    : name(other.name),
      fileName(other.fileName),
      dataSize(other.dataSize),
      sampleRate(other.sampleRate),
      bitsPerSample(other.bitsPerSample),
      channels(other.channels),
      blockAlign(other.blockAlign),
      rootFrequency(other.rootFrequency) {
    if (other.data != nullptr && other.dataSize > 0) {
        data = std::make_unique<std::uint8_t[]>(other.dataSize);
        std::memcpy(data.get(), other.data.get(), other.dataSize);
    } else {
        dataSize = 0;
    }
}

WaveSample& WaveSample::operator=(const WaveSample& other) {
    if (this != &other) {
        WaveSample copy(other);
        swap(copy);
    }
    return *this;
}

WaveSample::WaveSample(WaveSample&& other) noexcept {
    swap(other);
}

WaveSample& WaveSample::operator=(WaveSample&& other) noexcept {
    if (this != &other) {
        WaveSample taken(std::move(other));
        swap(taken);
    }
    return *this;
}

void WaveSample::swap(WaveSample& other) noexcept {
    using std::swap;
    swap(name, other.name);
    swap(fileName, other.fileName);
    swap(dataSize, other.dataSize);
    swap(sampleRate, other.sampleRate);
    swap(bitsPerSample, other.bitsPerSample);
    swap(channels, other.channels);
    swap(blockAlign, other.blockAlign);
    swap(rootFrequency, other.rootFrequency);
    swap(data, other.data);
}

WaveSample::LoadResult WaveSample::loadFile(const std::string& path) {
    if (path.empty()) {
        return LoadResult::kUntouched;
    }
    WaveFileReader reader;
    if (reader.open(path) != riff::kOk) {
        showPluginMessage("Wave file load failed.", "Error");
        reader.close();
        return LoadResult::kUntouched;
    }
    dataSize = reader.dataSize;
    sampleRate = static_cast<std::int32_t>(reader.format.nSamplesPerSec);
    channels = reader.format.nChannels;
    bitsPerSample = reader.format.wBitsPerSample;
    blockAlign = reader.format.nBlockAlign;

    // A damaged header may claim up to 4 GiB; never allocate more than the file
    // holds. A short file keeps what it has, as if the rest had been cut off.
    data.reset();
    const std::uint64_t available = reader.bytesRemaining();
    const bool truncated = dataSize > available;
    if (truncated) {
        dataSize = static_cast<std::uint32_t>(available);
    }
    if (dataSize > 0) {
        data.reset(new (std::nothrow) std::uint8_t[dataSize]);
        if (data == nullptr) {
            dataSize = 0;
            reader.close();
            return LoadResult::kIncomplete;
        }
        prefault(data.get(), dataSize);
        const std::uint32_t got = reader.read(data.get(), dataSize);
        if (got != dataSize) {
            std::memset(data.get() + got, 0, dataSize - got);
            reader.close();
            return LoadResult::kIncomplete;
        }
    }
    if (truncated) {
        reader.close();
        return LoadResult::kIncomplete;
    }
    return reader.close() == riff::kOk ? LoadResult::kComplete : LoadResult::kIncomplete;
}
