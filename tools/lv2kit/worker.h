// The host's side of LV2's worker: the schedule feature a plug-in is given,
// the jobs it schedules, and the answers its work gives back, which the host
// hands to the plug-in after a run. Jobs and answers wait in rings of fixed
// room made up front, so a plug-in that schedules from run() makes the host
// allocate nothing either.
//
// A job runs in one of three ways:
// - at once, inside the schedule call (a render, where nothing may depend on
//   how threads are scheduled);
// - on request, when the host calls runJobs (a fuzz target choosing the order);
// - on a thread of the worker's own, as a DAW runs it.
#pragma once

#include <lv2/worker/worker.h>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lv2kit {

class Worker {
  public:
    enum class Mode { atOnce, onRequest, ownThread };

    // The plug-in's work(): runs one job, answering through `respond` with
    // `handle`.
    using Work = std::function<LV2_Worker_Status(LV2_Worker_Respond_Function respond,
                                                 LV2_Worker_Respond_Handle handle,
                                                 std::uint32_t size, const void* data)>;
    // The plug-in's work_response(), given one answer.
    using Answer = std::function<void(std::uint32_t size, const void* data)>;

    // Room for a tuning file's path as well as the plug-in's small jobs.
    static constexpr std::size_t kMessageBytes = 1088;

    // Rings for `jobRoom` jobs and `answerRoom` answers; a job or answer beyond
    // that, or larger than kMessageBytes, is refused with ERR_NO_SPACE.
    // Thread: owner.
    Worker(Mode mode, std::size_t jobRoom, std::size_t answerRoom);
    // Ends the thread of its own after the jobs it has. Thread: owner.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // What runs the jobs; set before the first is scheduled. A worker of its
    // own thread starts it here. Thread: owner.
    void start(Work work);
    // Ends the thread of its own once its jobs are done. Thread: owner.
    void stop();
    // Drops every job and answer that waits (a host that starts afresh).
    // Thread: owner, while no job runs.
    void clear();

    // The feature a plug-in is given; it points to this worker.
    LV2_Worker_Schedule* scheduleFeature() { return &scheduleFeature_; }

    // Runs up to `most` waiting jobs (on request). Returns how many ran.
    // Thread: owner.
    std::size_t runJobs(std::size_t most);
    // Hands up to `most` waiting answers to `answer`, in order; answers that
    // arrive meanwhile (work that an answer led to) join the end and count.
    // Returns how many were handed. Thread: owner (the plug-in's audio thread).
    std::size_t deliverAnswers(const Answer& answer, std::size_t most = SIZE_MAX);

    // While held, the thread of its own takes no job. Thread: owner.
    void hold(bool held);
    // Waits until the thread of its own has no job left (or is held).
    // Thread: owner.
    void waitIdle();

    // Jobs scheduled so far; jobs and answers waiting. Thread: any.
    std::uint64_t scheduled() const;
    std::size_t jobsWaiting() const;
    std::size_t answersWaiting() const;

  private:
    struct Message {
        std::uint32_t size = 0;
        std::array<std::uint8_t, kMessageBytes> data{};
    };
    class Ring {
      public:
        explicit Ring(std::size_t room) : slots_(room) {}
        bool push(std::uint32_t size, const void* data);
        bool pop(Message& out);
        std::size_t count() const { return count_; }
        void clear() { head_ = count_ = 0; }

      private:
        std::vector<Message> slots_;
        std::size_t head_ = 0;
        std::size_t count_ = 0;
    };

    static LV2_Worker_Status schedule(LV2_Worker_Schedule_Handle handle, std::uint32_t size,
                                      const void* data);
    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle handle, std::uint32_t size,
                                     const void* data);
    void threadLoop();

    const Mode mode_;
    Work work_;
    LV2_Worker_Schedule scheduleFeature_{};
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    Ring jobs_;
    Ring answers_;
    std::uint64_t scheduled_ = 0;
    bool busy_ = false;
    bool held_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace lv2kit
