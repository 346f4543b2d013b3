#include "plugin/concert/tail_keeper.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <system_error>
#include <utility>

#include "plugin/concert/mapped_file.h"

namespace concert {

namespace {

// Two seconds of a recording's frames.
constexpr std::size_t kNextBytes = 4u * 2u * 44100u;

}  // namespace

std::unique_ptr<TailKeeper> TailKeeper::start(std::vector<TailSpan> tails) {
    std::unique_ptr<TailKeeper> keeper(new TailKeeper(std::move(tails)));
    try {
        keeper->thread_ = std::thread([k = keeper.get()] { k->run(); });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return keeper;
}

TailKeeper::TailKeeper(std::vector<TailSpan> tails)
    : tails_(std::move(tails)), slots_(std::make_unique<Slot[]>(tails_.size())) {
    ::sem_init(&wake_, 0, 0);
}

TailKeeper::~TailKeeper() {
    stop_.store(true);
    if (thread_.joinable()) {
        ::sem_post(&wake_);
        thread_.join();
    }
    ::sem_destroy(&wake_);
}

void TailKeeper::sounding(std::size_t recording) const {
    if (recording >= tails_.size()) {
        return;
    }
    Slot& slot = slots_[recording];
    const std::uint32_t now = tick_.load(std::memory_order_relaxed);
    if (slot.soundedAt.load(std::memory_order_relaxed) != now) {
        slot.soundedAt.store(now);
    }
    // Sequentially consistent with the keeper's letting go: either it sees
    // this sounding before it lets the tail go, or this sees the tail out and
    // asks for it again.
    if (!slot.in.load() && !asked_.load(std::memory_order_relaxed) && !asked_.exchange(true)) {
        ::sem_post(&wake_);
    }
}

bool TailKeeper::wanted(std::size_t recording, std::uint32_t now) const {
    const Slot& slot = slots_[recording];
    // Only this thread writes `in`.
    return tails_[recording].length != 0 && !slot.in.load(std::memory_order_relaxed) &&
           now - slot.soundedAt.load() <= 1;
}

void TailKeeper::keep(std::size_t recording, std::uint32_t now) {
    const TailSpan& tail = tails_[recording];
    Slot& slot = slots_[recording];
    const bool in = slot.in.load(std::memory_order_relaxed);
    const std::uint32_t age = now - slot.soundedAt.load();
    if (wanted(recording, now)) {
        // A tail that cannot be brought in (its file cut short) is not asked
        // for again and again: a voice reading it hears what the kernel gives.
        bringIn(tail.start, tail.length);
        slot.in.store(true);
    } else if (in && age > kKeepTicks) {
        slot.in.store(false);
        if (now - slot.soundedAt.load() > kKeepTicks) {
            letGo(tail.start, tail.length);
        } else {
            slot.in.store(true);  // it sounded again meanwhile
        }
    }
}

void TailKeeper::run() {
    using Clock = std::chrono::steady_clock;
    const auto tick = std::chrono::milliseconds(kTickMilliseconds);
    auto next = Clock::now() + tick;
    while (!stop_.load()) {
        timespec until{};
        ::clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_nsec += kTickMilliseconds * 1000000L;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_nsec -= 1000000000L;
            ++until.tv_sec;
        }
        while (::sem_clockwait(&wake_, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
        }
        if (const auto now = Clock::now(); now >= next) {
            tick_.fetch_add(1);
            next = now + tick;
        }
        asked_.store(false);
        const std::uint32_t now = tick_.load();
        // First what each wanted tail plays next, then all of each: when many
        // keys start at once from a cold disk, every voice gets the seconds it
        // reads next before any gets the whole of its tail.
        for (std::size_t i = 0; i < tails_.size(); ++i) {
            if (wanted(i, now)) {
                bringIn(tails_[i].start, std::min(tails_[i].length, kNextBytes));
            }
        }
        for (std::size_t i = 0; i < tails_.size() && !stop_.load(std::memory_order_relaxed); ++i) {
            if (tails_[i].length != 0) {
                keep(i, now);
            }
        }
    }
}

}  // namespace concert
