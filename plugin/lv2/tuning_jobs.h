// The tuning files as the instrument holds them, and the messages that carry
// them between run(), the worker and restore. A file is read and parsed away
// from render, then handed to run() whole as a raw pointer: whoever holds the
// message owns it, and only the worker frees what run() has let go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "plugin/lv2/key_jobs.h"
#include "plugin/lv2/notify_message.h"
#include "plugin/tuning/keyboard_map.h"
#include "plugin/tuning/scala_scale.h"

enum class TuningFileKind : std::uint32_t { kScale = 0, kKeymap = 1 };

// One loaded file, never changed once made. The text is kept so that the
// instrument's state carries the tuning itself, not only where it came from.
struct TuningFile {
    TuningFileKind kind = TuningFileKind::kScale;
    std::string path;         // what the host named it by (absolute); may be empty
    std::string text;         // the whole contents
    tuning::Scale scale;      // kScale
    tuning::KeyboardMap map;  // kKeymap
};

// Parses `text` (recoded to UTF-8; a NUL byte refused) as a file of `kind`
// labelled `path`; null with `error` set when it
// does not parse. Thread: any but render.
std::unique_ptr<TuningFile> parseTuningFile(TuningFileKind kind, std::string path, std::string text,
                                            std::string& error);

// What a restore hands to run(): for each kind, whether it changes and to what
// (null: none, standard tuning or no map). The files belong to the restore
// until run() puts them in play, and to play after that: freeing the record
// itself never frees them, so run() need not write into a record that save()
// may be reading.
struct RestoredTuning {
    bool changes[2] = {false, false};
    TuningFile* files[2] = {nullptr, nullptr};
};

// Frees a restore that run() never took, with its files. Thread: any but render.
void discardRestoredTuning(RestoredTuning* restored);

// Longest path a patch:Set may name, so that the request fits a host's worker
// queue in one message; a longer one is refused with a message.
constexpr std::uint32_t kMaxTuningPathBytes = 1024;

// run() -> worker: read `path` (pathSize bytes, no terminator) as a `kind` file.
// `tooLong` says the path was longer than kMaxTuningPathBytes and is cut.
struct TuningLoadJob {
    KeyJobKind jobKind = KeyJobKind::kLoadTuning;
    TuningFileKind kind = TuningFileKind::kScale;
    std::uint32_t sequence = 0;  // run()'s count of requests of this kind
    std::uint32_t pathSize = 0;
    std::uint32_t tooLong = 0;
    char path[kMaxTuningPathBytes] = {};

    std::uint32_t messageSize() const { return offsetof(TuningLoadJob, path) + pathSize; }
};

// run() -> worker: free what run() no longer uses (either may be null).
struct TuningFreeJob {
    KeyJobKind jobKind = KeyJobKind::kFreeTuning;
    std::uint32_t padding = 0;
    TuningFile* file = nullptr;
    RestoredTuning* restored = nullptr;
};

// worker -> run(): a file read and parsed, to be put in play, or null when it
// could not be (the worker has logged why, and `failure` says it for the
// editor).
struct TuningReply {
    WorkReplyKind replyKind = WorkReplyKind::kTuning;
    TuningFileKind failedKind = TuningFileKind::kScale;  // the kind asked for
    std::uint32_t sequence = 0;                          // the request's
    std::uint32_t padding = 0;
    TuningFile* file = nullptr;
    lv2notify::TuningFailure failure;
};
