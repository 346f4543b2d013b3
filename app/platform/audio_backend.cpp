/*
 * Turns the KORVANE_AUDIO and KORVANE_BUFFER environment values into an AudioBackendChoice and
 * builds the matching backend. Parsing never fails: unknown text becomes the invalid kind, and
 * creating that kind prints the value and returns a backend that opens nothing, so the caller sees
 * a missing device rather than an error.
 */
#include "app/platform/audio_backend.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/platform/clocked_audio_backend.h"
#include "app/platform/rtaudio_backend.h"

namespace {

// Stands in for a device that does not exist: it plays no format.
class UnavailableAudioBackend final : public QueuedAudioBackend {
  public:
    bool queryFormat(int, const WaveFormat&) override { return false; }

  protected:
    bool onOpen(int, const WaveFormat&) override { return false; }
};

}  // namespace

AudioBackendChoice parseAudioBackendChoice(const char* text) {
    AudioBackendChoice choice;
    // Unset and empty both keep the default kind, the real device through any API.
    if (text == nullptr || *text == '\0') {
        return choice;
    }
    const std::string_view value(text);
    constexpr std::string_view wavPrefix = "wav:";
    if (value == "jack") {
        choice.kind = AudioBackendChoice::Kind::jack;
    } else if (value == "null") {
        choice.kind = AudioBackendChoice::Kind::null;
    } else if (value.substr(0, wavPrefix.size()) == wavPrefix && value.size() > wavPrefix.size()) {
        choice.kind = AudioBackendChoice::Kind::wav;
        choice.wavPath = std::string(value.substr(wavPrefix.size()));
    } else {
        choice.kind = AudioBackendChoice::Kind::invalid;
        // The invalid kind reuses wavPath to carry the rejected text, which createAudioBackend
        // then prints.
        choice.wavPath = std::string(value);
    }
    return choice;
}

uint32_t parseAudioBufferFrames(const char* text) {
    if (text == nullptr || *text == '\0') {
        return kDefaultCallbackFrames;
    }
    char* end = nullptr;
    const long frames = std::strtol(text, &end, 10);
    // strtol stops at the first character that is not part of the number, so a non-empty end
    // rejects text such as "256x"; values outside the range, such as 8 or 10000, also fall back to
    // the default.
    if (*end != '\0' || frames < 16 || frames > 8192) {
        std::fprintf(
            stderr, "KorvaneApp: KORVANE_BUFFER=\"%s\" is not a number of frames 16..8192\n", text);
        return kDefaultCallbackFrames;
    }
    return static_cast<uint32_t>(frames);
}

std::unique_ptr<AudioBackend> createAudioBackend(const AudioBackendChoice& choice) {
    switch (choice.kind) {
        case AudioBackendChoice::Kind::device:
            return std::make_unique<RtAudioBackend>(RtAudioBackend::Api::any, choice.bufferFrames);
        case AudioBackendChoice::Kind::jack:
            return std::make_unique<RtAudioBackend>(RtAudioBackend::Api::jack, choice.bufferFrames);
        case AudioBackendChoice::Kind::null:
            return std::make_unique<ClockedAudioBackend>();
        case AudioBackendChoice::Kind::wav:
            return std::make_unique<ClockedAudioBackend>(choice.wavPath);
        case AudioBackendChoice::Kind::invalid:
            break;
    }
    std::fprintf(stderr,
                 "KorvaneApp: KORVANE_AUDIO=\"%s\" is not one of: (unset), jack, null, wav:PATH\n",
                 choice.wavPath.c_str());
    // The replacement answers false to every format query and open.
    return std::make_unique<UnavailableAudioBackend>();
}

std::unique_ptr<AudioBackend> createAudioBackendFromEnvironment() {
    AudioBackendChoice choice = parseAudioBackendChoice(std::getenv("KORVANE_AUDIO"));
    choice.bufferFrames = parseAudioBufferFrames(std::getenv("KORVANE_BUFFER"));
    return createAudioBackend(choice);
}
