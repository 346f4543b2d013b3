/*
 * Queues LV2 worker jobs and answers in fixed rings under one mutex: schedule runs the work at
 * once or pushes a job that runJobs or the own thread pops and runs. Work answers through respond
 * into the answer ring, which deliverAnswers drains back to the plug-in. start must set the work
 * before the first job.
 */
#include "tools/lv2kit/worker.h"

#include <cstring>
#include <utility>

namespace lv2kit {

bool Worker::Ring::push(std::uint32_t size, const void* data) {
    // A full ring or an oversized message is refused with nothing copied; size 0 is accepted with
    // no data.
    if (count_ == slots_.size() || size > kMessageBytes) {
        return false;
    }
    // Slots are used in a circle: with 4 slots, head 3 and 2 waiting, the next goes to slot
    // (3+2)%4 = 1.
    Message& slot = slots_[(head_ + count_) % slots_.size()];
    slot.size = size;
    if (size > 0) {
        std::memcpy(slot.data.data(), data, size);
    }
    ++count_;
    return true;
}

bool Worker::Ring::pop(Message& out) {
    if (count_ == 0) {
        return false;
    }
    out = slots_[head_];
    head_ = (head_ + 1) % slots_.size();
    --count_;
    return true;
}

Worker::Worker(Mode mode, std::size_t jobRoom, std::size_t answerRoom)
    : mode_(mode), jobs_(jobRoom), answers_(answerRoom) {
    scheduleFeature_.handle = this;
    scheduleFeature_.schedule_work = &Worker::schedule;
}

Worker::~Worker() {
    stop();
}

void Worker::start(Work work) {
    work_ = std::move(work);
    if (mode_ == Mode::ownThread && !thread_.joinable()) {
        stopping_ = false;
        thread_ = std::thread([this] { threadLoop(); });
    }
}

void Worker::stop() {
    if (!thread_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so the thread cannot miss it between testing its wait predicate and
        // sleeping.
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void Worker::clear() {
    std::lock_guard lock(mutex_);
    jobs_.clear();
    answers_.clear();
}

LV2_Worker_Status Worker::schedule(LV2_Worker_Schedule_Handle handle, std::uint32_t size,
                                   const void* data) {
    auto* self = static_cast<Worker*>(handle);
    if (self == nullptr || (size > 0 && data == nullptr)) {
        return LV2_WORKER_ERR_UNKNOWN;
    }
    if (self->mode_ == Mode::atOnce) {
        // The work runs inside the call: nothing runs on another thread.
        {
            std::lock_guard lock(self->mutex_);
            // Counted under the lock because scheduled() may be read from any thread.
            ++self->scheduled_;
        }
        // Answers this work gives go into the answer ring and wait for deliverAnswers like any
        // other.
        return self->work_ ? self->work_(&Worker::respond, self, size, data)
                           : LV2_WORKER_ERR_UNKNOWN;
    }
    {
        std::lock_guard lock(self->mutex_);
        if (!self->jobs_.push(size, data)) {
            return LV2_WORKER_ERR_NO_SPACE;
        }
        ++self->scheduled_;
    }
    if (self->mode_ == Mode::ownThread) {
        self->wake_.notify_one();
    }
    return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status Worker::respond(LV2_Worker_Respond_Handle handle, std::uint32_t size,
                                  const void* data) {
    auto* self = static_cast<Worker*>(handle);
    if (self == nullptr || (size > 0 && data == nullptr)) {
        return LV2_WORKER_ERR_UNKNOWN;
    }
    std::lock_guard lock(self->mutex_);
    return self->answers_.push(size, data) ? LV2_WORKER_SUCCESS : LV2_WORKER_ERR_NO_SPACE;
}

std::size_t Worker::runJobs(std::size_t most) {
    std::size_t ran = 0;
    Message job;
    // The lock is let go before the work runs, so work that calls respond or schedule can take it
    // again without deadlock.
    for (; ran < most; ++ran) {
        {
            std::lock_guard lock(mutex_);
            if (!jobs_.pop(job)) {
                break;
            }
        }
        if (work_) {
            work_(&Worker::respond, this, job.size, job.data.data());
        }
    }
    return ran;
}

std::size_t Worker::deliverAnswers(const Answer& answer, std::size_t most) {
    std::size_t delivered = 0;
    Message message;
    for (; delivered < most; ++delivered) {
        {
            std::lock_guard lock(mutex_);
            if (!answers_.pop(message)) {
                break;
            }
        }
        // Called without the lock, since work_response may schedule work whose answer calls
        // respond and takes it.
        answer(message.size, message.data.data());
    }
    return delivered;
}

void Worker::hold(bool held) {
    {
        std::lock_guard lock(mutex_);
        held_ = held;
    }
    wake_.notify_all();
}

void Worker::waitIdle() {
    std::unique_lock lock(mutex_);
    // Held counts as idle, so a waiter cannot block forever behind a thread that will take no job.
    idle_.wait(lock, [this] { return held_ || (jobs_.count() == 0 && !busy_); });
}

std::uint64_t Worker::scheduled() const {
    std::lock_guard lock(mutex_);
    return scheduled_;
}

std::size_t Worker::jobsWaiting() const {
    std::lock_guard lock(mutex_);
    return jobs_.count();
}

std::size_t Worker::answersWaiting() const {
    std::lock_guard lock(mutex_);
    return answers_.count();
}

void Worker::threadLoop() {
    Message job;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // Cleared and announced before sleeping, so waitIdle wakes as soon as the last job is
            // done.
            busy_ = false;
            idle_.notify_all();
            wake_.wait(lock, [this] { return stopping_ || (!held_ && jobs_.count() > 0); });
            // Once stopping, waiting jobs still run, even while held; the thread returns only when
            // the ring is empty.
            if (stopping_ && jobs_.count() == 0) {
                return;
            }
            if (held_ && !stopping_) {
                continue;
            }
            jobs_.pop(job);
            busy_ = true;
        }
        if (work_) {
            work_(&Worker::respond, this, job.size, job.data.data());
        }
    }
}

}  // namespace lv2kit
