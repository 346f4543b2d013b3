#include "plugin/concert/concert_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "plugin/samples/riff_reader.h"
#include "plugin/samples/sample_set_text.h"
#include "plugin/samples/wave_file_reader.h"

namespace concert {

namespace {

constexpr std::uint16_t kPcm = 1;

// Closes the descriptor on every way out.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// The index's text, at most kMaxIndexBytes + 1 of it (the parser reports a
// larger one). Not blocking on a FIFO put where the index should be.
bool readIndex(const std::string& path, std::string& text, std::string& what) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        const int error = errno;
        what = error == ENOENT ? "is missing"
                               : "cannot be opened: " + std::generic_category().message(error);
        return false;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        what = "is not a regular file";
        return false;
    }
    // Sized by the file, not by the limit: a megabyte zeroed for every
    // instance would cost more than reading the index. A file that grows
    // while it is read is followed up to the limit.
    constexpr std::size_t kLimit = kMaxIndexBytes + 1;
    const auto said = static_cast<std::size_t>(std::max<off_t>(status.st_size, 0));
    text.resize(std::min(said + 1, kLimit));
    std::size_t filled = 0;
    while (true) {
        if (filled == text.size()) {
            if (text.size() == kLimit) {
                break;
            }
            text.resize(std::min(2 * text.size(), kLimit));
        }
        const ssize_t got = ::read(file.get(), text.data() + filled, text.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            what = "cannot be read: " + std::generic_category().message(errno);
            return false;
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    text.resize(filled);
    return true;
}

std::string riffProblem(unsigned code) {
    switch (code) {
        case riff::kFileNotFound:
            return "is missing";
        case riff::kChunkNotFound:
            return "is not a WAV file (no RIFF/WAVE form with \"fmt \" and \"data\" chunks)";
        default:
            return "cannot be read as a WAV file";
    }
}

static_assert(std::endian::native == std::endian::little,
              "the recordings are played from their files' little-endian samples in place");

// The part of a recording that is not its head: none for a short one.
TailSpan tailOf(const ConcertAudio& audio) {
    if (audio.frames <= 2 * kHeadFrames) {
        return {};
    }
    const auto* first = reinterpret_cast<const std::byte*>(audio.samples);
    return {first + 4u * kHeadFrames, 4u * (audio.frames - 2 * kHeadFrames)};
}

// Checks one recording's file and maps it into `file`, pointing `audio` at its
// frames and bringing in its head; answers false with `what` said.
bool mapRecording(const std::string& path, const ConcertRecording& recording, MappedFile& file,
                  ConcertAudio& audio, std::string& what) {
    WaveFileReader reader;
    const unsigned opened = reader.open(path);
    if (opened != riff::kOk) {
        what = riffProblem(opened);
        return false;
    }
    const WaveFormat& format = reader.format;
    if (format.wFormatTag != kPcm || format.nChannels != 2 || format.wBitsPerSample != 16 ||
        format.nBlockAlign != 4 || format.nSamplesPerSec != kSampleRate) {
        what = "is " + std::to_string(format.nSamplesPerSec) + " Hz, " +
               std::to_string(format.nChannels) + " channels, " +
               std::to_string(format.wBitsPerSample) + "-bit (format " +
               std::to_string(format.wFormatTag) +
               "); the set's recordings are 44100 Hz stereo 16-bit PCM";
        return false;
    }
    // The index says how long the recording is; a file that says otherwise is
    // another file or a damaged one, and its length is never trusted for reading.
    const std::uint64_t wanted = 4ull * recording.frames;
    if (reader.dataSize != wanted) {
        what = "holds " + std::to_string(reader.dataSize / 4) + " frames, the index says " +
               std::to_string(recording.frames);
        return false;
    }
    if (reader.bytesRemaining() < wanted) {
        what = "is cut short: " + std::to_string(reader.bytesRemaining() / 4) + " of its " +
               std::to_string(recording.frames) + " frames are there";
        return false;
    }
    const std::uint64_t offset = reader.subChunk.dataOffset;
    if (offset % 2 != 0) {
        what = "has its samples at an odd offset, which no WAV writer makes";
        return false;
    }
    reader.close();
    if (!file.map(path, what)) {
        return false;
    }
    // Checked again on what is mapped: the file may have been replaced meanwhile.
    if (file.size() < offset + wanted) {
        what = "is cut short: it changed while it was read";
        return false;
    }
    audio.samples = reinterpret_cast<const std::int16_t*>(file.data() + offset);
    audio.frames = recording.frames;
    const auto* first = reinterpret_cast<const std::byte*>(audio.samples);
    const std::size_t head = 4u * std::min(recording.frames, kHeadFrames);
    if (!bringIn(first, head) || !bringIn(first + wanted - head, head)) {
        what = "cannot be read to its end";
        return false;
    }
    // The kernel maps whole folios of the page cache around a page read,
    // which may be much of the file: the tail waits until it sounds.
    const TailSpan tail = tailOf(audio);
    letGo(tail.start, tail.length);
    return true;
}

// What went wrong with one recording: `what` said, or no memory to say it in.
struct Outcome {
    std::string what;
    bool outOfMemory = false;

    bool failed() const { return outOfMemory || !what.empty(); }
};

// Maps every recording into `files` and `audio`, leaving what went wrong with
// recording i in outcomes[i]. Several threads bring the heads in side by side,
// which is faster from a disk that serves several reads at once. Recordings
// are taken in index order and a thread takes no new one after a failure, so
// every recording before the first one at fault has been read and that one is
// the one reported. Throws only before any thread starts.
void mapRecordings(const std::string& directory, const std::vector<ConcertRecording>& recordings,
                   std::vector<MappedFile>& files, std::vector<ConcertAudio>& audio,
                   std::vector<Outcome>& outcomes) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&]() noexcept {
        while (!failed.load(std::memory_order_relaxed)) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= recordings.size()) {
                return;
            }
            Outcome& outcome = outcomes[i];
            try {
                if (!mapRecording(sampletext::joinPath(directory, recordings[i].fileName),
                                  recordings[i], files[i], audio[i], outcome.what)) {
                    outcome.outOfMemory = outcome.what.empty();
                }
            } catch (const std::exception&) {
                outcome.outOfMemory = true;
            }
            if (outcome.failed()) {
                failed.store(true, std::memory_order_relaxed);
            }
        }
    };
    constexpr unsigned kMostThreads = 4;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t helpers =
        std::min<std::size_t>(std::min(cores, kMostThreads) - 1, recordings.size() / 8);
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no thread to be had: this one reads the rest
        }
    }
    work();
    for (std::thread& thread : threads) {
        thread.join();
    }
}

}  // namespace

ConcertSet& ConcertSet::operator=(ConcertSet&& other) noexcept {
    if (this != &other) {
        keeper_.reset();
        index_ = std::move(other.index_);
        files_ = std::move(other.files_);
        audio_ = std::move(other.audio_);
        keeper_ = std::move(other.keeper_);
    }
    return *this;
}

const ConcertAudio& ConcertSet::audio(std::size_t i) const {
    static const ConcertAudio kNone;
    return i < audio_.size() ? audio_[i] : kNone;
}

std::size_t ConcertSet::audioBytes() const {
    std::size_t bytes = 0;
    for (const ConcertAudio& audio : audio_) {
        bytes += 4u * audio.frames;
    }
    return bytes;
}

ConcertStrike ConcertSet::strike(int key, int velocity) const {
    ConcertStrike out;
    const std::vector<ConcertLayer>& layers = index_.layers;
    if (layers.empty() || audio_.size() != index_.recordings.size()) {
        return out;
    }
    key = std::clamp(key, 0, kKeyCount - 1);
    velocity = std::clamp(velocity, 1, 127);
    const auto voiceOf = [&](std::size_t layer, float weight) {
        const auto i =
            static_cast<std::size_t>(index_.keyMap[layer][static_cast<std::size_t>(key)]);
        return ConcertVoice{&index_.recordings[i], &audio_[i], weight,
                            static_cast<std::uint32_t>(i)};
    };
    // The first layer played at or above the velocity.
    std::size_t upper = 0;
    while (upper < layers.size() && layers[upper].velocity < velocity) {
        ++upper;
    }
    if (upper == layers.size()) {
        out.voices[0] = voiceOf(layers.size() - 1, 1.0f);
        out.count = 1;
    } else if (upper == 0 || layers[upper].velocity == velocity) {
        out.voices[0] = voiceOf(upper, 1.0f);
        out.count = 1;
    } else {
        const int low = layers[upper - 1].velocity;
        const int high = layers[upper].velocity;
        const float upperWeight =
            static_cast<float>(velocity - low) / static_cast<float>(high - low);
        out.voices[0] = voiceOf(upper - 1, 1.0f - upperWeight);
        out.voices[1] = voiceOf(upper, upperWeight);
        out.count = 2;
    }
    return out;
}

bool loadConcertSet(const std::string& directory, ConcertSet& out, ConcertProblem& problem) {
    out = ConcertSet{};
    std::string text;
    std::string what;
    if (!readIndex(sampletext::joinPath(directory, kIndexFileName), text, what)) {
        problem = ConcertProblem{kIndexFileName, 0, what};
        return false;
    }
    ConcertSet loaded;
    if (!parseConcertIndex(text, kIndexFileName, loaded.index_, problem)) {
        return false;
    }
    const std::size_t count = loaded.index_.recordings.size();
    loaded.files_.resize(count);
    loaded.audio_.resize(count);
    std::vector<Outcome> outcomes(count);
    mapRecordings(directory, loaded.index_.recordings, loaded.files_, loaded.audio_, outcomes);
    for (std::size_t i = 0; i < count; ++i) {
        if (outcomes[i].failed()) {
            const ConcertRecording& recording = loaded.index_.recordings[i];
            const std::string said = outcomes[i].outOfMemory
                                         ? std::string("cannot be read: out of memory")
                                         : outcomes[i].what;
            problem = ConcertProblem{
                recording.fileName, 0,
                said + " (" + kIndexFileName + " line " + std::to_string(recording.line) + ")"};
            return false;
        }
    }
    std::vector<TailSpan> tails;
    tails.reserve(count);
    for (const ConcertAudio& audio : loaded.audio_) {
        tails.push_back(tailOf(audio));
    }
    loaded.keeper_ = TailKeeper::start(tails);
    if (loaded.keeper_ == nullptr) {
        // No thread to keep the tails: all of every recording stays in.
        for (const TailSpan& tail : tails) {
            bringIn(tail.start, tail.length);
        }
    }
    out = std::move(loaded);
    return true;
}

std::shared_ptr<const ConcertSet> loadSharedConcertSet(const std::string& directory,
                                                       ConcertProblem& problem) {
    static std::mutex lock;
    static std::map<std::string, std::weak_ptr<const ConcertSet>> loaded;
    // Held across the read, so that two instances made at once read the set once.
    const std::lock_guard<std::mutex> guard(lock);
    std::weak_ptr<const ConcertSet>& entry = loaded[directory];
    if (std::shared_ptr<const ConcertSet> set = entry.lock()) {
        return set;
    }
    auto set = std::make_shared<ConcertSet>();
    if (!loadConcertSet(directory, *set, problem)) {
        return nullptr;
    }
    entry = set;
    return set;
}

}  // namespace concert
