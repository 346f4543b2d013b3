/*
 * Drives a sound card through RtAudio in one of two modes. In the queued mode onOpen opens and
 * starts a 16-bit stream whose callback, render, drains the base class's queue through consume and
 * pads the rest with silence, and onClose ends it. In the low-latency mode openCallback opens a
 * stream with no queue, and renderFromSource pulls mono blocks from the render source and copies
 * each sample onto every channel. Both modes share one lazily made RtAudio object (ensureApi) and
 * closeStream, which also zeroes the rate and frame counts that other threads read.
 */
#include "app/platform/rtaudio_backend.h"

#include <RtAudio.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// 10 ms at 44100 Hz: short against the 100 ms the engine renders ahead.
constexpr unsigned int kCallbackFrames = 441;

// Plain functions for RtAudio: the backend arrives as user data, and the backend's return value
// goes straight back to RtAudio.
int rtaudioCallback(void* output, void* /*input*/, unsigned int frames, double /*time*/,
                    RtAudioStreamStatus /*status*/, void* user) {
    return static_cast<RtAudioBackend*>(user)->render(output, frames);
}

int sourceCallback(void* output, void* /*input*/, unsigned int frames, double /*time*/,
                   RtAudioStreamStatus status, void* user) {
    // Of RtAudio's status bits only output underflow is passed on, as a single flag.
    return static_cast<RtAudioBackend*>(user)->renderFromSource(
        output, frames, (status & RTAUDIO_OUTPUT_UNDERFLOW) != 0);
}

// The mono mix handed over per source call; a longer device buffer takes several.
constexpr uint32_t kMonoBlockFrames = 4096;

// Said once per process: a device reopened on every start would repeat it.
std::atomic<bool> bufferNoticeGiven{false};

// A negative id means RtAudio's default output; any id at or past the device count fails, so with
// 2 devices id 1 gives device 1 and id 2 fails. With no devices it fails before the default is
// asked for.
bool resolveDevice(RtAudio& audio, int deviceId, unsigned int& device) {
    const unsigned int count = audio.getDeviceCount();
    if (count == 0) {
        return false;
    }
    device = deviceId < 0 ? audio.getDefaultOutputDevice() : static_cast<unsigned int>(deviceId);
    return device < count;
}

}  // namespace

RtAudioBackend::RtAudioBackend(Api api, uint32_t bufferFrames)
    : api_(api), bufferFrames_(bufferFrames) {}

RtAudioBackend::~RtAudioBackend() {
    close();
}

// The RtAudio object is made once and kept across opens. With Api::jack an object that ended up on
// another API is discarded, and a constructor exception also gives false, so a later call tries
// again.
bool RtAudioBackend::ensureApi() {
    if (audio_) {
        return true;
    }
    try {
        audio_ = std::make_unique<RtAudio>(api_ == Api::jack ? RtAudio::UNIX_JACK
                                                             : RtAudio::UNSPECIFIED);
        if (api_ == Api::jack && audio_->getCurrentApi() != RtAudio::UNIX_JACK) {
            audio_.reset();
            return false;
        }
        // Problems come back as failed calls and the engine's own messages.
        audio_->showWarnings(false);
        return true;
    } catch (...) {
        audio_.reset();
        return false;
    }
}

bool RtAudioBackend::queryFormat(int deviceId, const WaveFormat& format) {
    if (!isPlayableFormat(format) || !ensureApi()) {
        return false;
    }
    try {
        unsigned int device = 0;
        if (!resolveDevice(*audio_, deviceId, device)) {
            return false;
        }
        const RtAudio::DeviceInfo info = audio_->getDeviceInfo(device);
        if (!info.probed || info.outputChannels < format.channels) {
            return false;
        }
        return std::find(info.sampleRates.begin(), info.sampleRates.end(), format.samplesPerSec) !=
               info.sampleRates.end();
    } catch (...) {
        return false;
    }
}

// The queued mode takes the format's channels and rate with no fallback and starts the stream at
// once, so render runs from open to close. channels_ is set before openStream because render uses
// it to place the silence.
bool RtAudioBackend::onOpen(int deviceId, const WaveFormat& format) {
    if (!ensureApi()) {
        return false;
    }
    try {
        unsigned int device = 0;
        if (!resolveDevice(*audio_, deviceId, device)) {
            return false;
        }
        RtAudio::StreamParameters parameters;
        parameters.deviceId = device;
        parameters.nChannels = format.channels;
        parameters.firstChannel = 0;
        unsigned int frames = kCallbackFrames;
        RtAudio::StreamOptions options;
        options.streamName = "KorvaneApp";
        channels_ = format.channels;
        audio_->openStream(&parameters, nullptr, RTAUDIO_SINT16, format.samplesPerSec, &frames,
                           &rtaudioCallback, this, &options);
        audio_->startStream();
        return true;
    } catch (...) {
        // Undoes a half-opened stream so that a later open finds none.
        closeStream();
        return false;
    }
}

// Fails while a queued open is active or any stream is open, so the two modes never share the one
// RtAudio stream.
bool RtAudioBackend::openCallback(int deviceId, uint32_t rate, AudioRenderSource* source) {
    if (source == nullptr || isOpen() || !ensureApi()) {
        return false;
    }
    try {
        if (audio_->isStreamOpen()) {
            return false;
        }
        unsigned int device = 0;
        if (!resolveDevice(*audio_, deviceId, device)) {
            return false;
        }
        const RtAudio::DeviceInfo info = audio_->getDeviceInfo(device);
        if (!info.probed || info.outputChannels < 1) {
            return false;
        }
        // When the rate is not listed: the preferred rate if set, else the last listed rate, else
        // the request. Asking 44100 of a device preferring 48000 opens at 48000, which
        // callbackRate then reports.
        unsigned int streamRate = rate;
        if (std::find(info.sampleRates.begin(), info.sampleRates.end(), rate) ==
            info.sampleRates.end()) {
            // A JACK server runs at one rate only; the instrument follows it.
            streamRate = info.preferredSampleRate != 0 ? info.preferredSampleRate
                         : info.sampleRates.empty()    ? rate
                                                       : info.sampleRates.back();
        }
        RtAudio::StreamParameters parameters;
        parameters.deviceId = device;
        // Stereo where the device has it, so both speakers play the mono mix.
        parameters.nChannels = std::min(info.outputChannels, 2U);
        parameters.firstChannel = 0;
        channels_ = parameters.nChannels;
        // Sized once to the largest chunk renderFromSource asks for, so the callback never
        // allocates.
        monoBlock_.assign(kMonoBlockFrames, 0);
        source_ = source;
        // A request only: openStream writes back the size the device uses.
        unsigned int frames = bufferFrames_;
        RtAudio::StreamOptions options;
        options.streamName = "KorvaneApp";
        // Two periods: the device buffer is the whole latency the device adds.
        options.numberOfBuffers = 2;
        options.flags = RTAUDIO_SCHEDULE_REALTIME;
        options.priority = 70;
        audio_->openStream(&parameters, nullptr, RTAUDIO_SINT16, streamRate, &frames,
                           &sourceCallback, this, &options);
        // A smaller buffer (a JACK server's own) only lowers the latency.
        if (frames > bufferFrames_ && !bufferNoticeGiven.exchange(true)) {
            std::fprintf(stderr,
                         "KorvaneApp: the audio device does not run with a buffer of %u frames; "
                         "it uses %u frames\n",
                         bufferFrames_, frames);
        }
        // Stored only after openStream succeeded; closeStream sets both back to 0.
        callbackRate_.store(streamRate);
        callbackFrames_.store(frames);
        audio_->startStream();
        return true;
    } catch (...) {
        closeStream();
        source_ = nullptr;
        return false;
    }
}

// Fills the interleaved buffer in chunks of at most kMonoBlockFrames: a 10000-frame stereo call
// asks for 4096, 4096 and 1808 frames and writes each sample twice. The underflow flag goes with
// the first chunk only, so one underflow is reported once.
int RtAudioBackend::renderFromSource(void* output, unsigned int frames, bool underflow) {
    auto* out = static_cast<int16_t*>(output);
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t count = std::min<uint32_t>(frames - done, kMonoBlockFrames);
        source_->renderBlock(monoBlock_.data(), count, underflow && done == 0);
        for (uint32_t i = 0; i < count; ++i) {
            for (unsigned int c = 0; c < channels_; ++c) {
                *out++ = monoBlock_[i];
            }
        }
        done += count;
    }
    return 0;
}

// Stops, then closes, whatever stream exists, and does nothing harmful when none does; the RtAudio
// object stays for the next open.
void RtAudioBackend::closeStream() {
    callbackRate_.store(0);
    callbackFrames_.store(0);
    if (!audio_) {
        return;
    }
    try {
        if (audio_->isStreamRunning()) {
            audio_->stopStream();
        }
        if (audio_->isStreamOpen()) {
            audio_->closeStream();
        }
    } catch (...) {
        // The stream is gone either way; nothing more can be done about it.
    }
}

// source_ marks the low-latency mode; without it the queued close runs.
bool RtAudioBackend::close() {
    // The low-latency mode has no queue: only the stream to end.
    if (source_ != nullptr) {
        closeStream();
        source_ = nullptr;
        return true;
    }
    return QueuedAudioBackend::close();
}

void RtAudioBackend::onClose() {
    closeStream();
}

// consume counts whole frames; the rest of the interleaved buffer is zeroed. With 441 stereo
// frames and 300 played, silence starts at sample 600 and covers 282 samples.
int RtAudioBackend::render(void* output, unsigned int frames) {
    auto* out = static_cast<int16_t*>(output);
    const uint64_t played = consume(frames, out);
    if (played < frames) {
        std::memset(out + played * channels_, 0, (frames - played) * channels_ * sizeof(int16_t));
    }
    return 0;
}
