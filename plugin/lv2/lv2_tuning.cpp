// The instrument's tunings: the scale and keymap parameters, the reference
// pitch and stretch ports, the files' journey through the worker, and the
// state that keeps them with a session.
#include <lv2/atom/atom.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "plugin/lv2/lv2_instrument.h"
#include "plugin/tuning/tuning_file.h"
#include "plugin/tuning/tuning_table.h"

namespace {

// Turns a kind into the slot it owns in each two-entry per-kind array; callers test the result
// against 2 to refuse a kind that has no slot.
constexpr std::size_t index(TuningFileKind kind) {
    return static_cast<std::size_t>(kind);
}

// The order of every per-kind loop: the scale first, then the keymap, so patch_out announces them
// and save() stores them in that order.
constexpr TuningFileKind kKinds[] = {TuningFileKind::kScale, TuningFileKind::kKeymap};

// Only for log messages; any kind other than the scale reads as the keyboard map.
const char* kindName(TuningFileKind kind) {
    return kind == TuningFileKind::kScale ? "scale" : "keyboard map";
}

// Walks the host's null-terminated feature list, skipping entries without a URI; a null list or no
// match gives null, so every feature looked up this way stays optional.
const void* findFeature(const LV2_Feature* const* features, const char* uri) {
    for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f) {
        if ((*f)->URI != nullptr && std::strcmp((*f)->URI, uri) == 0) {
            return (*f)->data;
        }
    }
    return nullptr;
}

// A path the host's map-path feature made, freed as the host asks.
void freeHostPath(const LV2_State_Free_Path* freePath, char* path) {
    // Without the host's free-path feature the path is given back with the C allocator's free().
    if (freePath != nullptr && freePath->free_path != nullptr) {
        freePath->free_path(freePath->handle, path);
    } else {
        std::free(path);
    }
}

}  // namespace

// -- render ---------------------------------------------------------------

void Lv2Instrument::takeRestoredTuning() {
    // The exchange with null takes the record exactly once: a later block finds null until
    // restore() publishes another, and acquire pairs with restore's exchange so the parsed files
    // it filled in are seen whole.
    RestoredTuning* restored = restored_.exchange(nullptr, std::memory_order_acq_rel);
    if (restored == nullptr) {
        return;
    }
    // Only a kind the state changed is touched; the other keeps its file in play.
    for (TuningFileKind kind : kKinds) {
        if (restored->changes[index(kind)]) {
            // Files still being read for an earlier patch:Set lose to the state.
            ++tuningRequests_[index(kind)];
            loadOwed_[index(kind)] = false;
            // The record's file pointer, null meaning standard tuning or no map, now belongs to
            // render.
            putTuningFile(kind, restored->files[index(kind)]);
        }
    }
    // The record itself goes to the worker's free queue, since render frees nothing.
    retireTuning(nullptr, restored);
}

void Lv2Instrument::readTuningPorts() {
    // A port the host has not connected reads as its default.
    const auto port = [this](std::uint32_t index, float fallback) {
        const float* value = controls_[index];
        return value != nullptr ? *value : fallback;
    };
    const float referencePitch = lv2ports::referencePitchFromPort(
        port(lv2ports::kReferencePitch, lv2ports::kReferencePitchDefault));
    const float stretch =
        lv2ports::stretchFromPort(port(lv2ports::kStretch, lv2ports::kStretchDefault));
    // The members start at the defaults, so the table is rebuilt only when a converted value
    // differs from the last one; unmoved ports cost one comparison per block.
    if (referencePitch != referencePitch_ || stretch != stretch_) {
        referencePitch_ = referencePitch;
        stretch_ = stretch;
        rebuildTuning();
    }
}

// Runs on render after every change of a file or of either port; an empty slot passes null to
// buildTuningTable as no scale or no map.
void Lv2Instrument::rebuildTuning() {
    const TuningFile* scale = tuningFiles_[index(TuningFileKind::kScale)];
    const TuningFile* keymap = tuningFiles_[index(TuningFileKind::kKeymap)];
    tuning::TuningSettings settings;
    settings.referencePitch = referencePitch_;
    settings.stretch = stretch_;
    synth_.voices().setTuning(tuning::buildTuningTable(scale != nullptr ? &scale->scale : nullptr,
                                                       keymap != nullptr ? &keymap->map : nullptr,
                                                       settings));
}

void Lv2Instrument::readControlPort() {
    const LV2_Atom_Sequence* sequence = control_;
    // A sequence that is unconnected or too small for its header carries no events.
    if (sequence == nullptr || sequence->atom.size < sizeof(LV2_Atom_Sequence_Body)) {
        return;
    }
    // Every event's size is checked against what is left of the sequence.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&sequence->body);
    const std::uint32_t end = sequence->atom.size;
    std::uint32_t position = sizeof(LV2_Atom_Sequence_Body);
    // Example: position starts at 8, the sequence body's header; an event header takes 16 bytes,
    // so a 21-byte body spans 37 bytes, rounds up to 40, and the next event begins at 48.
    while (position + sizeof(LV2_Atom_Event) <= end) {
        const auto* event = reinterpret_cast<const LV2_Atom_Event*>(bytes + position);
        const std::uint32_t bodySize = event->body.size;
        // The loop condition keeps end - position - 16 from wrapping, so a huge bodySize cannot
        // overflow the test; on an overrun the rest of the block's events are dropped.
        if (bodySize > end - position - sizeof(LV2_Atom_Event)) {
            reportOnce(HostInputFault::kControlOverrun);
            return;
        }
        readPatchMessage(event->body.type, event + 1, bodySize);
        // Sequence events sit on 8-byte boundaries, hence the round-up.
        position += static_cast<std::uint32_t>((sizeof(LV2_Atom_Event) + bodySize + 7u) &
                                               ~static_cast<std::size_t>(7u));
    }
}

void Lv2Instrument::readPatchMessage(LV2_URID type, const void* body, std::uint32_t size) {
    const lv2patch::Request request = lv2patch::readRequest(patchUrids_, type, body, size);
    // A patch:Get only marks the kind, or both, to be told again; writePatchOut answers at the end
    // of the block, and only where a named file is in play.
    if (request.kind == lv2patch::Request::kGet) {
        if (request.both) {
            announceNamed_ = {true, true};
        } else {
            announceNamed_[index(request.file)] = true;
        }
    } else if (request.kind == lv2patch::Request::kSet) {
        requestTuningFile(request.file, request.path);
    } else if (request.kind == lv2patch::Request::kUnusableSet) {
        reportOnce(HostInputFault::kTuningValue);
    }
}

void Lv2Instrument::requestTuningFile(TuningFileKind kind, std::string_view path) {
    const std::size_t i = index(kind);
    // Every request, empty or not, advances the kind's count, so the worker's answer to any
    // earlier one becomes stale in tuningResponse.
    ++tuningRequests_[i];
    if (path.empty()) {
        // Back to standard tuning (or no map): nothing to read.
        loadOwed_[i] = false;
        putTuningFile(kind, nullptr);
        return;
    }
    // Only the latest request of a kind matters: one waiting for room in the
    // worker's queue is replaced.
    TuningLoadJob& job = loadJobs_[i];
    job.kind = kind;
    job.sequence = tuningRequests_[i];
    // A path longer than kMaxTuningPathBytes is cut to that length and flagged, and the worker
    // then reports it as too long instead of reading the cut name.
    job.tooLong = path.size() > kMaxTuningPathBytes ? 1 : 0;
    job.pathSize =
        static_cast<std::uint32_t>(std::min<std::size_t>(path.size(), kMaxTuningPathBytes));
    std::memcpy(job.path, path.data(), job.pathSize);
    // The job leaves only in scheduleTuningLoads; two Sets of one kind in one block send just the
    // second.
    loadOwed_[i] = true;
}

void Lv2Instrument::scheduleTuningLoads() {
    for (TuningFileKind kind : kKinds) {
        const std::size_t i = index(kind);
        if (!loadOwed_[i]) {
            continue;
        }
        const TuningLoadJob& job = loadJobs_[i];
        // A job the queue refuses stays owed and is tried again at the next call.
        if (schedule_->schedule_work(schedule_->handle, job.messageSize(), &job) ==
            LV2_WORKER_SUCCESS) {
            loadOwed_[i] = false;
        }
    }
}

void Lv2Instrument::putTuningFile(TuningFileKind kind, TuningFile* file) {
    const std::size_t i = index(kind);
    TuningFile* old = tuningFiles_[i];
    tuningFiles_[i] = file;
    // save() reads savedFiles_ under freeLock_, and the old file reaches the worker only after
    // this store, so a reader either sees the new pointer or holds the lock while the worker waits
    // to free the old one.
    savedFiles_[i].store(file, std::memory_order_release);
    retireTuning(old, nullptr);
    rebuildTuning();
    // Tells patch_out at the end of the block, even when the new file equals the old.
    announceOwed_[i] = true;
}

void Lv2Instrument::retireTuning(TuningFile* file, RestoredTuning* restored) {
    // Both null means nothing to free; a job may carry a file, a record, or both.
    if (file == nullptr && restored == nullptr) {
        return;
    }
    if (retiredTuningCount_ < kRetiredTuningCapacity) {
        TuningFreeJob& job = retiredTuning_[static_cast<std::size_t>(retiredTuningCount_++)];
        job.file = file;
        job.restored = restored;
        return;
    }
    // Only a host that never lets run() reach its worker gets here. save()
    // may be reading the file, and render must not wait for it: the memory
    // is given up rather than freed under a reader.
}

LV2_Worker_Status Lv2Instrument::tuningResponse(std::uint32_t size, const void* body) {
    // Answers of loadTuningFile come as one whole TuningReply; anything else is refused.
    if (size != sizeof(TuningReply)) {
        return LV2_WORKER_ERR_UNKNOWN;
    }
    TuningReply reply;
    std::memcpy(&reply, body, sizeof reply);
    // With no file the kind comes from failedKind, which the worker copied from the job.
    const auto kind = reply.file != nullptr ? reply.file->kind : reply.failedKind;
    if (index(kind) >= 2) {
        retireTuning(reply.file, nullptr);
        return LV2_WORKER_ERR_UNKNOWN;
    }
    // Example: two scale Sets in one block raise the count to 2; an answer carrying sequence 1
    // differs, so its file goes back to the worker and the one for 2 is awaited.
    if (reply.sequence != tuningRequests_[index(kind)]) {
        retireTuning(reply.file, nullptr);  // a later request has overtaken it
        return LV2_WORKER_SUCCESS;
    }
    if (reply.file == nullptr) {
        // The file could not be read: the host is told again what is in
        // play, and an editor why.
        announceOwed_[index(kind)] = true;
        failure_ = reply.failure;
        failure_.kind = static_cast<std::int32_t>(index(kind));
        // Cuts the reason at kMaxReasonBytes whatever the worker wrote, so notify always gets a
        // terminated text.
        failure_.reason[lv2notify::kMaxReasonBytes] = '\0';
        failureOwed_ = true;
        return LV2_WORKER_SUCCESS;
    }
    putTuningFile(kind, reply.file);
    return LV2_WORKER_SUCCESS;
}

void Lv2Instrument::writePatchOut() {
    LV2_Atom_Sequence* out = patchOut_;
    if (out == nullptr) {
        return;
    }
    // The host sets atom.size to the buffer's capacity before run(); it is read as the room and
    // then overwritten with what is written.
    const std::uint32_t room = out->atom.size;
    out->atom.type = sequenceType_;
    // An output too small even for a sequence header is left as an empty atom.
    if (room < sizeof(LV2_Atom_Sequence_Body)) {
        out->atom.size = 0;
        return;
    }
    out->atom.size = sizeof(LV2_Atom_Sequence_Body);
    out->body.unit = 0;
    out->body.pad = 0;
    for (TuningFileKind kind : kKinds) {
        const std::size_t i = index(kind);
        const TuningFile* file = tuningFiles_[i];
        const bool named = file != nullptr && !file->path.empty();
        // Nothing owed and no name to repeat clears the Get mark too, so a patch:Get while no
        // named file plays gets no answer.
        if (!announceOwed_[i] && !(announceNamed_[i] && named)) {
            announceNamed_[i] = false;
            continue;
        }
        // A message that does not fit stays owed for a block with more room.
        if (lv2patch::appendSet(
                patchUrids_, *out, room, kind,
                file != nullptr ? std::string_view(file->path) : std::string_view())) {
            announceOwed_[i] = false;
            announceNamed_[i] = false;
        }
    }
}

// -- worker ---------------------------------------------------------------

LV2_Worker_Status Lv2Instrument::loadTuningFile(LV2_Worker_Respond_Function respond,
                                                LV2_Worker_Respond_Handle handle,
                                                const TuningLoadJob& job) {
    // The job arrives as bytes through the worker's queue; a kind or size outside the bounds is
    // refused before any path is built.
    if (index(job.kind) >= 2 || job.pathSize > kMaxTuningPathBytes) {
        return LV2_WORKER_ERR_UNKNOWN;
    }
    TuningReply reply;
    reply.sequence = job.sequence;
    reply.failedKind = job.kind;
    // Running out of memory while building, reading or parsing becomes a failure reply instead of
    // an exception through the host's C call.
    try {
        const std::string path(job.path, job.pathSize);
        std::string error;
        if (job.tooLong != 0) {
            error = tuning::TuningError{path + "...", 0, "the path is too long"}.text();
        } else {
            auto text = tuning::readTuningFile(path);
            if (!text.ok()) {
                error = text.error().text();
            } else {
                // Released so the pointer can travel inside the reply; from here render owns it,
                // or this function if no answer gets through.
                reply.file =
                    parseTuningFile(job.kind, path, std::move(text).value(), error).release();
            }
        }
        if (reply.file == nullptr) {
            lv2_log_error(&logger_, "Korvane: %s; the %s in use stays\n", error.c_str(),
                          kindName(job.kind));
            // The same text as the log goes to render, which owes it to notify for an editor.
            reply.failure.setReason(error.data(), error.size());
        }
    } catch (const std::bad_alloc&) {
        lv2_log_error(&logger_, "Korvane: out of memory reading a %s\n", kindName(job.kind));
        const char kOutOfMemory[] = "out of memory reading the file";
        reply.failure.setReason(kOutOfMemory, sizeof kOutOfMemory - 1);
    }
    // The answer must arrive, or the file would be lost; the response queue
    // empties at every block.
    for (int attempt = 0; attempt < 2000; ++attempt) {
        if (respond(handle, sizeof reply, &reply) == LV2_WORKER_SUCCESS) {
            return LV2_WORKER_SUCCESS;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    lv2_log_error(&logger_, "Korvane: the host took no answer for a %s\n", kindName(job.kind));
    delete reply.file;
    return LV2_WORKER_ERR_NO_SPACE;
}

void Lv2Instrument::freeTuning(const TuningFreeJob& job) {
    // The lock keeps any file or record from being deleted while save() reads it; render never
    // takes it, so only save() can make the worker wait.
    const std::lock_guard<std::mutex> lock(freeLock_);
    delete job.file;
    delete job.restored;
}

// -- state ----------------------------------------------------------------

LV2_State_Status Lv2Instrument::save(LV2_State_Store_Function store, LV2_State_Handle handle,
                                     std::uint32_t, const LV2_Feature* const* features) {
    if (store == nullptr) {
        return LV2_STATE_ERR_UNKNOWN;
    }
    const auto* mapPath =
        static_cast<const LV2_State_Map_Path*>(findFeature(features, LV2_STATE__mapPath));
    const auto* freePath =
        static_cast<const LV2_State_Free_Path*>(findFeature(features, LV2_STATE__freePath));
    // POD and portable: both values are plain strings and paths the host may map into its session.
    const std::uint32_t flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    LV2_State_Status status = LV2_STATE_SUCCESS;
    // Held across the whole save, so nothing read below can be freed by the worker meanwhile.
    const std::lock_guard<std::mutex> lock(freeLock_);
    // A restore that run() has not taken yet is the newest tuning: a host may
    // restore and save again before it runs a block. Nothing frees the record
    // or its files while the lock is held, even if run() takes it meanwhile.
    const RestoredTuning* pending = restored_.load(std::memory_order_acquire);
    for (TuningFileKind kind : kKinds) {
        const std::size_t i = index(kind);
        const TuningFile* file = pending != nullptr && pending->changes[i]
                                     ? pending->files[i]
                                     : savedFiles_[i].load(std::memory_order_acquire);
        // The contents are what restores the tuning; "" says there is none.
        const char* text = file != nullptr ? file->text.c_str() : "";
        // The stored size counts the terminating NUL.
        const std::size_t textSize = std::strlen(text) + 1;
        if (store(handle, patchUrids_.texts[index(kind)], text, textSize, patchUrids_.string,
                  flags) != LV2_STATE_SUCCESS) {
            status = LV2_STATE_ERR_UNKNOWN;
        }
        // A file without a path, restored from contents alone, saves its text only.
        if (file == nullptr || file->path.empty()) {
            continue;
        }
        // abstract_path gives a path the host can move with the session; without it the absolute
        // path is stored as it is.
        char* mapped = mapPath != nullptr && mapPath->abstract_path != nullptr
                           ? mapPath->abstract_path(mapPath->handle, file->path.c_str())
                           : nullptr;
        const char* path = mapped != nullptr ? mapped : file->path.c_str();
        if (store(handle, patchUrids_.files[index(kind)], path, std::strlen(path) + 1,
                  patchUrids_.path, flags) != LV2_STATE_SUCCESS) {
            status = LV2_STATE_ERR_UNKNOWN;
        }
        if (mapped != nullptr) {
            freeHostPath(freePath, mapped);
        }
    }
    return status;
}

LV2_State_Status Lv2Instrument::restore(LV2_State_Retrieve_Function retrieve,
                                        LV2_State_Handle handle, std::uint32_t,
                                        const LV2_Feature* const* features) {
    if (retrieve == nullptr) {
        return LV2_STATE_ERR_UNKNOWN;
    }
    const auto* mapPath =
        static_cast<const LV2_State_Map_Path*>(findFeature(features, LV2_STATE__mapPath));
    const auto* freePath =
        static_cast<const LV2_State_Free_Path*>(findFeature(features, LV2_STATE__freePath));
    LV2_State_Status status = LV2_STATE_SUCCESS;
    try {
        auto restored = std::make_unique<RestoredTuning>();
        std::unique_ptr<TuningFile> parsed[2];
        bool changes = false;
        for (TuningFileKind kind : kKinds) {
            const std::size_t i = index(kind);
            std::size_t size = 0;
            std::uint32_t type = 0;
            std::uint32_t flags = 0;
            // The path, made absolute again; with contents beside it only a label.
            std::string path;
            bool hasPath = false;
            // The path is read first; a value of the wrong type marks the status but the text may
            // still restore the kind.
            const void* pathValue = retrieve(handle, patchUrids_.files[i], &size, &type, &flags);
            if (pathValue != nullptr && type == patchUrids_.path) {
                const auto* raw = static_cast<const char*>(pathValue);
                // strnlen bounds the read by the stored size, so a value without a NUL is not read
                // past its end.
                const std::string stored(raw, strnlen(raw, size));
                char* absolute =
                    mapPath != nullptr && mapPath->absolute_path != nullptr && !stored.empty()
                        ? mapPath->absolute_path(mapPath->handle, stored.c_str())
                        : nullptr;
                path = absolute != nullptr ? absolute : stored;
                if (absolute != nullptr) {
                    freeHostPath(freePath, absolute);
                }
                hasPath = true;
            } else if (pathValue != nullptr) {
                status = LV2_STATE_ERR_BAD_TYPE;
            }
            const void* textValue = retrieve(handle, patchUrids_.texts[i], &size, &type, &flags);
            std::string text;
            bool hasText = false;
            if (textValue != nullptr && type == patchUrids_.string) {
                const auto* raw = static_cast<const char*>(textValue);
                text.assign(raw, strnlen(raw, size));
                hasText = true;
            } else if (textValue != nullptr) {
                status = LV2_STATE_ERR_BAD_TYPE;
            }
            // Neither value present: this kind is left out of the record.
            if (!hasText && !hasPath) {
                continue;  // a state without this file keeps the one in play
            }
            std::string error;
            // Example: a preset with a path and no text has the file read here; with both, the
            // stored text wins and the path is only its label.
            if (!hasText && !path.empty()) {
                // A hand-written preset may name the file alone.
                auto read = tuning::readTuningFile(path);
                if (read.ok()) {
                    text = std::move(read).value();
                } else {
                    error = read.error().text();
                }
            }
            // An empty text with no error leaves parsed[i] null, a change to standard tuning or no
            // map.
            if (error.empty() && !text.empty()) {
                parsed[i] = parseTuningFile(kind, path, text, error);
            }
            // A failed kind stays out of the record, keeping what plays, while the other kind can
            // still change.
            if (!error.empty()) {
                lv2_log_error(&logger_, "Korvane: %s; the %s in use stays\n", error.c_str(),
                              kindName(kind));
                status = LV2_STATE_ERR_UNKNOWN;
                continue;
            }
            restored->changes[i] = true;
            changes = true;
        }
        // With no change the record is destroyed here and run() sees nothing new.
        if (changes) {
            for (TuningFileKind kind : kKinds) {
                restored->files[index(kind)] = parsed[index(kind)].release();
            }
            // run() takes it at its next block; one it never took is dropped.
            discardRestoredTuning(
                restored_.exchange(restored.release(), std::memory_order_acq_rel));
        }
    } catch (const std::bad_alloc&) {
        // Nothing is published; whatever was parsed is freed by its unique_ptr and the tuning in
        // play stays.
        lv2_log_error(&logger_, "Korvane: out of memory restoring the tuning\n");
        return LV2_STATE_ERR_UNKNOWN;
    }
    return status;
}
