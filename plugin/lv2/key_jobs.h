// What run() asks of the worker and what the worker answers: plain bytes that
// travel through the host's ring buffers, so they hold no owning object. A copy
// crosses as a raw pointer and is owned by whoever holds the message.
#pragma once

#include <cstdint>

#include "plugin/samples/wave_sample.h"

enum class KeyJobKind : std::uint32_t {
    // Build the treated copy of `key`'s zone recording in `program`.
    kBuild = 1,
    // Free `recording` (a copy run() has taken out of play).
    kFree = 2,
    // Read a tuning file: a TuningLoadJob (plugin/lv2/tuning_jobs.h).
    kLoadTuning = 3,
    // Free tuning objects run() has taken out of play: a TuningFreeJob.
    kFreeTuning = 4,
    // Write a report to the host's log, which run() may not do itself: a ReportJob.
    kReport = 5,
};

// The first word of every answer of the worker.
enum class WorkReplyKind : std::uint32_t {
    kKey = 1,     // a KeyResult
    kTuning = 2,  // a TuningReply (plugin/lv2/tuning_jobs.h)
};

struct KeyJob {
    KeyJobKind kind = KeyJobKind::kBuild;
    std::int32_t key = 0;
    std::int32_t method = 0;  // PreparationMethod
    float strength = 0.0f;
    std::int32_t program = 0;
    std::uint32_t sequence = 0;  // run()'s count of requests for this key
    WaveSample* recording = nullptr;
};

// Why what a host gave run() goes unheard or unused; each is reported once per instance.
enum class HostInputFault : std::uint32_t {
    kMidiInBeats = 0,     // midi_in's events are timed in beats
    kMidiInOverrun = 1,   // an event on midi_in claims more than its sequence holds
    kNoMidiIn = 2,        // midi_in is not connected
    kNoAudioOut = 3,      // an audio output is not connected
    kTuningValue = 4,     // a patch:Set of a tuning file carries no path or text
    kControlOverrun = 5,  // an event on the control port claims more than its sequence holds
    kCount = 6,
};

struct ReportJob {
    KeyJobKind kind = KeyJobKind::kReport;
    HostInputFault fault = HostInputFault::kMidiInBeats;
};

// The worker's answer to a kBuild job: the copy (null for no treatment, or when
// it could not be built) for `key`, as requested by `sequence`.
struct KeyResult {
    WorkReplyKind kind = WorkReplyKind::kKey;
    std::int32_t key = 0;
    std::uint32_t sequence = 0;
    WaveSample* recording = nullptr;
};
