// The LV2 worker the instrument is given inside the CLAP plug-in, which has no
// worker of its host: a thread of its own runs the jobs that render schedules
// (treating a key, reading a tuning file, freeing what render let go), and its
// answers wait until render hands them back after its next run.
//
// Render never waits and never allocates here: jobs and answers go through two
// rings of fixed room, each with one writer and one reader, and the thread is
// woken through a POSIX semaphore, whose post takes no lock. A job or answer
// that does not fit is refused with LV2_WORKER_ERR_NO_SPACE, which the
// instrument already handles (it retries at its next block).
//
// Threads: the owner (the plug-in's main thread) starts and stops it; schedule
// and deliverAnswers belong to render, respond to the worker's thread. After
// stop() the owner may deliver the answers that are left, render being idle.
#pragma once

#include <lv2/worker/worker.h>
#include <semaphore.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

class InstrumentWorker {
  public:
    // The instrument's work() and workResponse(), through a context pointer.
    using Work = LV2_Worker_Status (*)(void* context, LV2_Worker_Respond_Function respond,
                                       LV2_Worker_Respond_Handle handle, std::uint32_t size,
                                       const void* data);
    using Answer = void (*)(void* context, std::uint32_t size, const void* data);

    // The largest job or answer: a tuning file's path fits with room to spare.
    static constexpr std::size_t kMessageBytes = 4096;
    // Room for a block that treats every key and frees every old copy at once.
    static constexpr std::size_t kRingBytes = 1u << 18;

    // Thread: owner.
    InstrumentWorker();
    ~InstrumentWorker();
    InstrumentWorker(const InstrumentWorker&) = delete;
    InstrumentWorker& operator=(const InstrumentWorker&) = delete;

    // Starts the thread; `work` runs every job with `context`. False when no
    // thread can be made. Thread: owner.
    bool start(Work work, void* context);
    // Ends the thread once every job scheduled so far has run. Thread: owner.
    void stop();

    // The feature the instrument is given; it points to this worker.
    LV2_Worker_Schedule* scheduleFeature() { return &scheduleFeature_; }

    // Hands every waiting answer to `answer`, in order. Returns how many.
    // Thread: render (or the owner once stopped).
    std::size_t deliverAnswers(Answer answer, void* context);
    // Waits until every job scheduled so far has run: an offline render may
    // wait, so that a treatment sounds from the block that asked for it.
    // Thread: render.
    void waitIdle();
    // Whether every job scheduled so far has run. Thread: render.
    bool idle() const;

  private:
    // One writer and one reader; each message is its size (4 bytes) then its
    // bytes, wrapping round the end.
    class Ring {
      public:
        explicit Ring(std::size_t bytes);
        bool push(std::uint32_t size, const void* data);
        // The next message into `out` (kMessageBytes of room); its size, or
        // -1 when the ring is empty.
        std::int64_t pop(std::uint8_t* out);

      private:
        void copyIn(std::size_t at, const void* data, std::size_t size);
        void copyOut(std::size_t at, void* data, std::size_t size) const;
        std::unique_ptr<std::uint8_t[]> bytes_;
        std::size_t capacity_;
        std::atomic<std::size_t> written_{0};
        std::atomic<std::size_t> read_{0};
    };

    static LV2_Worker_Status schedule(LV2_Worker_Schedule_Handle handle, std::uint32_t size,
                                      const void* data);
    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle handle, std::uint32_t size,
                                     const void* data);
    void threadLoop();

    Work work_ = nullptr;
    void* context_ = nullptr;
    LV2_Worker_Schedule scheduleFeature_{};
    Ring jobs_{kRingBytes};
    Ring answers_{kRingBytes};
    sem_t wake_{};                 // a job waits, or stop
    sem_t jobDone_{};              // posted after each job, for waitIdle()
    std::uint64_t scheduled_ = 0;  // render's count
    std::atomic<std::uint64_t> done_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    alignas(8) std::uint8_t job_[kMessageBytes] = {};     // the worker's copy of a job
    alignas(8) std::uint8_t answer_[kMessageBytes] = {};  // render's copy of an answer
};
