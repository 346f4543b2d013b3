#include "app/platform/virtual_timer_service.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

// The service whose callback this thread is running, if any: its sleep() must
// not wait for a clock that only this thread can move.
thread_local const VirtualTimerService* callbackOf = nullptr;

// How long a sleeper waits for its wake-up before it blocks.
constexpr std::chrono::microseconds kSpinBeforeBlocking{50};

inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

VirtualTimerService::VirtualTimerService() = default;

VirtualTimerService::~VirtualTimerService() {
    std::lock_guard lock(mutex_);
    quit_ = true;
    // Whoever still sleeps is let go, so that nothing waits for a clock that
    // no longer runs.
    for (auto& [key, sleeper] : sleepers_) {
        sleeper->woken.store(true, std::memory_order_release);
        sleeper->condition.notify_one();
    }
    sleepers_.clear();
}

std::uint32_t VirtualTimerService::setEvent(std::uint32_t delayMs, std::uint32_t /*resolutionMs*/,
                                            Callback callback, void* user) {
    if (callback == nullptr) {
        return 0;
    }
    std::lock_guard lock(mutex_);
    if (quit_) {
        return 0;
    }
    std::uint32_t id = nextId_++;
    if (nextId_ == 0) {
        nextId_ = 1;
    }
    Key key{now_ + delayMs, sequence_++};
    timers_.emplace(key, Entry{id, callback, user});
    keyOf_.emplace(id, key);
    return id;
}

bool VirtualTimerService::killEvent(std::uint32_t timerId) {
    // A callback runs only while every taking-part thread sleeps, so a caller
    // other than the callback itself never meets one running.
    std::lock_guard lock(mutex_);
    auto found = keyOf_.find(timerId);
    if (found == keyOf_.end()) {
        return false;
    }
    timers_.erase(found->second);
    keyOf_.erase(found);
    return true;
}

void VirtualTimerService::sleep(std::uint32_t ms) {
    std::unique_lock lock(mutex_);
    if (quit_ || callbackOf == this) {
        return;
    }
    Sleeper sleeper;
    sleepers_.emplace(Key{now_ + ms, sequence_++}, &sleeper);
    if (--running_ == 0) {
        runClock(lock);
    }
    // On one processor the thread that would wake this one cannot run meanwhile.
    static const bool kSpin = std::thread::hardware_concurrency() > 1;
    if (kSpin && !sleeper.woken.load(std::memory_order_relaxed)) {
        // Another thread holds the clock. When it only looks at something and
        // sleeps again (a poll), the wake-up comes within microseconds: waiting
        // for it briefly on this processor saves two trips through the
        // scheduler, which on a busy machine may each take far longer.
        lock.unlock();
        const auto until = std::chrono::steady_clock::now() + kSpinBeforeBlocking;
        for (int i = 0; !sleeper.woken.load(std::memory_order_acquire); ++i) {
            if ((i & 63) == 63 && std::chrono::steady_clock::now() > until) {
                break;
            }
            spinPause();
        }
        lock.lock();
    }
    sleeper.condition.wait(lock, [&] { return sleeper.woken.load(std::memory_order_relaxed); });
}

std::uint64_t VirtualTimerService::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::thread VirtualTimerService::startThread(std::function<void()> body) {
    {
        std::lock_guard lock(mutex_);
        ++running_;
    }
    std::thread thread([this, body = std::move(body)] {
        body();
        std::unique_lock lock(mutex_);
        if (--running_ == 0) {
            runClock(lock);
        }
    });
    // The new thread runs first, until it sleeps or ends: without this both
    // would run at once and their order would be left to the machine.
    sleep(0);
    return thread;
}

std::size_t VirtualTimerService::pendingEvents() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

void VirtualTimerService::runClock(std::unique_lock<std::mutex>& lock) {
    while (running_ == 0 && !quit_) {
        // At equal times a timer event goes before a sleeper: the timer thread
        // of a real system would have fired by then.
        bool timerFirst =
            !timers_.empty() &&
            (sleepers_.empty() || timers_.begin()->first.first <= sleepers_.begin()->first.first);
        if (timerFirst) {
            auto first = timers_.begin();
            Entry entry = first->second;
            now_ = std::max(now_, first->first.first);
            keyOf_.erase(entry.id);
            timers_.erase(first);
            ++running_;
            const VirtualTimerService* outer = std::exchange(callbackOf, this);
            lock.unlock();
            entry.callback(entry.id, entry.user);
            lock.lock();
            callbackOf = outer;
            --running_;
        } else if (!sleepers_.empty()) {
            // The sleeper may be the caller itself, which then goes on without
            // a switch.
            auto first = sleepers_.begin();
            now_ = std::max(now_, first->first.first);
            Sleeper* sleeper = first->second;
            sleepers_.erase(first);
            ++running_;
            sleeper->woken.store(true, std::memory_order_release);
            sleeper->condition.notify_one();
        } else {
            // Every taking-part thread has ended and nothing is armed: time
            // has nothing to move to.
            return;
        }
    }
}
