#include "plugin/clap/instrument_worker.h"

#include <algorithm>
#include <cstring>
#include <system_error>

InstrumentWorker::Ring::Ring(std::size_t bytes)
    : bytes_(new std::uint8_t[bytes]), capacity_(bytes) {}

void InstrumentWorker::Ring::copyIn(std::size_t at, const void* data, std::size_t size) {
    const std::size_t start = at % capacity_;
    const std::size_t first = std::min(size, capacity_ - start);
    std::memcpy(bytes_.get() + start, data, first);
    std::memcpy(bytes_.get(), static_cast<const std::uint8_t*>(data) + first, size - first);
}

void InstrumentWorker::Ring::copyOut(std::size_t at, void* data, std::size_t size) const {
    const std::size_t start = at % capacity_;
    const std::size_t first = std::min(size, capacity_ - start);
    std::memcpy(data, bytes_.get() + start, first);
    std::memcpy(static_cast<std::uint8_t*>(data) + first, bytes_.get(), size - first);
}

namespace {

// A message's room in a ring: its size in a word of 8 bytes, then its bytes
// padded to whole words. Every message starts on a word, and the ring's room
// is whole words, so a pointer a message carries lies aligned in the ring,
// where a leak checker that scans memory finds it while it waits.
constexpr std::size_t kWord = 8;

std::size_t roomFor(std::uint32_t size) {
    return kWord + (static_cast<std::size_t>(size) + kWord - 1) / kWord * kWord;
}

}  // namespace

bool InstrumentWorker::Ring::push(std::uint32_t size, const void* data) {
    if (size > kMessageBytes || (size > 0 && data == nullptr)) {
        return false;
    }
    const std::size_t written = written_.load(std::memory_order_relaxed);
    const std::size_t read = read_.load(std::memory_order_acquire);
    if (capacity_ - (written - read) < roomFor(size)) {
        return false;
    }
    const std::uint64_t header = size;
    copyIn(written, &header, sizeof header);
    if (size > 0) {
        copyIn(written + kWord, data, size);
    }
    written_.store(written + roomFor(size), std::memory_order_release);
    return true;
}

std::int64_t InstrumentWorker::Ring::pop(std::uint8_t* out) {
    const std::size_t read = read_.load(std::memory_order_relaxed);
    const std::size_t written = written_.load(std::memory_order_acquire);
    if (written == read) {
        return -1;
    }
    std::uint64_t header = 0;
    copyOut(read, &header, sizeof header);
    const auto size = static_cast<std::uint32_t>(header);
    copyOut(read + kWord, out, size);
    read_.store(read + roomFor(size), std::memory_order_release);
    return size;
}

InstrumentWorker::InstrumentWorker() {
    sem_init(&wake_, 0, 0);
    sem_init(&jobDone_, 0, 0);
    scheduleFeature_.handle = this;
    scheduleFeature_.schedule_work = schedule;
}

InstrumentWorker::~InstrumentWorker() {
    stop();
    sem_destroy(&wake_);
    sem_destroy(&jobDone_);
}

bool InstrumentWorker::start(Work work, void* context) {
    if (thread_.joinable() || work == nullptr) {
        return false;
    }
    work_ = work;
    context_ = context;
    stopping_.store(false);
    try {
        thread_ = std::thread([this] { threadLoop(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void InstrumentWorker::stop() {
    if (!thread_.joinable()) {
        return;
    }
    stopping_.store(true);
    sem_post(&wake_);
    thread_.join();
}

void InstrumentWorker::threadLoop() {
    for (;;) {
        while (sem_wait(&wake_) != 0) {
        }
        for (std::int64_t size = jobs_.pop(job_); size >= 0; size = jobs_.pop(job_)) {
            work_(context_, respond, this, static_cast<std::uint32_t>(size), job_);
            done_.fetch_add(1, std::memory_order_release);
            sem_post(&jobDone_);
        }
        // Every job scheduled before stop() has been taken by now: the owner
        // stops only while render schedules nothing.
        if (stopping_.load()) {
            return;
        }
    }
}

LV2_Worker_Status InstrumentWorker::schedule(LV2_Worker_Schedule_Handle handle, std::uint32_t size,
                                             const void* data) {
    auto* self = static_cast<InstrumentWorker*>(handle);
    if (!self->thread_.joinable() || !self->jobs_.push(size, data)) {
        return LV2_WORKER_ERR_NO_SPACE;
    }
    ++self->scheduled_;
    sem_post(&self->wake_);
    return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status InstrumentWorker::respond(LV2_Worker_Respond_Handle handle, std::uint32_t size,
                                            const void* data) {
    auto* self = static_cast<InstrumentWorker*>(handle);
    return self->answers_.push(size, data) ? LV2_WORKER_SUCCESS : LV2_WORKER_ERR_NO_SPACE;
}

std::size_t InstrumentWorker::deliverAnswers(Answer answer, void* context) {
    std::size_t count = 0;
    for (std::int64_t size = answers_.pop(answer_); size >= 0; size = answers_.pop(answer_)) {
        answer(context, static_cast<std::uint32_t>(size), answer_);
        ++count;
    }
    return count;
}

bool InstrumentWorker::idle() const {
    return done_.load(std::memory_order_acquire) >= scheduled_;
}

void InstrumentWorker::waitIdle() {
    if (!thread_.joinable()) {
        return;  // nothing can be scheduled without the thread
    }
    // Posts left from jobs nobody waited for are dropped first; a job that
    // ends after the check below posts again.
    while (sem_trywait(&jobDone_) == 0) {
    }
    while (!idle()) {
        sem_wait(&jobDone_);
    }
}
