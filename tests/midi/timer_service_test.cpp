// The timer services: order of events, killing, and virtual time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "app/platform/timer_service.h"
#include "app/platform/virtual_timer_service.h"

namespace {

// Gathers entries from timer callbacks and worker threads under one mutex, since real timer
// callbacks run on a thread of their own; tests read the entries after joining or while holding
// the same lock.
struct Log {
    std::mutex mutex;
    std::vector<std::string> entries;
    void add(std::string entry) {
        std::lock_guard lock(mutex);
        entries.push_back(std::move(entry));
    }
};

// The user pointer handed to logTag: the tag names the event, and the timer service supplies the
// clock reading stamped on its entry.
struct Tagged {
    Log* log;
    std::string tag;
    TimerService* timers;
};

// Logs "tag@now", so one string records both the order in which callbacks fired and the clock
// value each one saw.
void logTag(std::uint32_t, void* user) {
    auto* tagged = static_cast<Tagged*>(user);
    tagged->log->add(tagged->tag + "@" + std::to_string(tagged->timers->now()));
}

// Waits in real time, boundedly, for a condition that another thread brings.
template <typename Condition>
bool eventually(Condition condition) {
    // Polls up to 1000 times, 5 ms apart, so about five seconds at most; the final check is
    // returned, giving false if the condition never came true.
    for (int i = 0; i < 1000 && !condition(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

}  // namespace

TEST(VirtualTimerServiceTest, TimeJumpsToEachEventAndSleepersWakeInOrder) {
    VirtualTimerService timers;
    Log log;
    Tagged late{&log, "timer30", &timers};
    Tagged early{&log, "timer10", &timers};
    Tagged tie{&log, "timer20", &timers};
    Tagged killed{&log, "killed", &timers};
    // Armed out of due order (30, 10, 20) so the log shows events fire by due time, not by the
    // order they were armed in.
    timers.setEvent(30, 1, &logTag, &late);
    timers.setEvent(10, 1, &logTag, &early);
    timers.setEvent(20, 1, &logTag, &tie);
    std::uint32_t doomed = timers.setEvent(15, 1, &logTag, &killed);
    // A kill succeeds once; the second kill of the same id returns false, and "killed" never shows
    // up in the log.
    EXPECT_TRUE(timers.killEvent(doomed));
    EXPECT_FALSE(timers.killEvent(doomed));

    std::thread worker = timers.startThread([&] {
        timers.sleep(20);  // wakes at 20, after the timer due at 20
        log.add("worker@" + std::to_string(timers.now()));
        timers.sleep(1000);
        log.add("worker@" + std::to_string(timers.now()));
    });
    // The driver's sleep is what moves virtual time: events at 10, 20 and 30 fire and the worker
    // wakes at 20, all before the driver logs at 500.
    timers.sleep(500);
    log.add("driver@" + std::to_string(timers.now()));
    // Sleeping to 1100 (500 + 600) carries the clock past the worker's wake at 1020, so join does
    // not wait on a clock nobody moves.
    timers.sleep(600);
    worker.join();

    std::vector<std::string> expected = {"timer10@10", "timer20@20", "worker@20",
                                         "timer30@30", "driver@500", "worker@1020"};
    EXPECT_EQ(log.entries, expected);
    EXPECT_EQ(timers.now(), 1100u);
    EXPECT_EQ(timers.pendingEvents(), 0u);
}

namespace {

struct Chain {
    VirtualTimerService* timers;
    std::vector<std::uint64_t> ticks;
};

void chainTick(std::uint32_t, void* user) {
    auto* chain = static_cast<Chain*>(user);
    chain->ticks.push_back(chain->timers->now());
    // The callback runs on the thread that holds the clock: a sleep here
    // returns at once instead of waiting for a clock nothing else can move.
    chain->timers->sleep(100);
    EXPECT_EQ(chain->timers->now(), chain->ticks.back());
    // Re-arms 250 ms on until four ticks are recorded (2, 252, 502, 752); the fourth arms nothing,
    // so the chain ends well inside the driver's 10000 ms.
    if (chain->ticks.size() < 4) {
        EXPECT_NE(chain->timers->setEvent(250, 2, &chainTick, chain), 0u);
    }
}

}  // namespace

TEST(VirtualTimerServiceTest, CallbackCanArmTheNextEventButNotSleep) {
    VirtualTimerService timers;
    Chain chain{&timers, {}};
    timers.setEvent(2, 1, &chainTick, &chain);
    timers.sleep(10000);
    std::vector<std::uint64_t> expected = {2, 252, 502, 752};
    EXPECT_EQ(chain.ticks, expected);
}

TEST(TimerServiceTest, PeriodsArePairedAndHaveAMinimum) {
    VirtualTimerService timers;
    // A period of 0 is below the minimum and is refused; each endPeriod must match an open
    // beginPeriod, so ending 5 twice fails the second time.
    EXPECT_FALSE(timers.beginPeriod(0));
    EXPECT_TRUE(timers.beginPeriod(2));
    EXPECT_TRUE(timers.beginPeriod(5));
    EXPECT_EQ(timers.periodsInUse(), 2);
    EXPECT_TRUE(timers.endPeriod(2));
    EXPECT_TRUE(timers.endPeriod(5));
    EXPECT_FALSE(timers.endPeriod(5));
    EXPECT_EQ(timers.periodsInUse(), 0);
}

TEST(RealTimerServiceTest, EventsFireInDueOrderAndKilledOnesNever) {
    TimerService& timers = realTimerService();
    Log log;
    Tagged second{&log, "b", &timers};
    Tagged first{&log, "a", &timers};
    Tagged killed{&log, "killed", &timers};
    std::uint32_t late = timers.setEvent(40, 1, &logTag, &second);
    std::uint32_t early = timers.setEvent(5, 1, &logTag, &first);
    std::uint32_t doomed = timers.setEvent(20, 1, &logTag, &killed);
    EXPECT_NE(late, 0u);
    EXPECT_NE(early, late);
    EXPECT_TRUE(timers.killEvent(doomed));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(log.mutex);
        return log.entries.size() == 2;
    }));
    // The killed event was due at 20 ms, before "b" at 40 ms; 30 ms more of margin, with still two
    // entries, shows it never fired.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::lock_guard lock(log.mutex);
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_EQ(log.entries[0].substr(0, 2), "a@");
    EXPECT_EQ(log.entries[1].substr(0, 2), "b@");
}

TEST(RealTimerServiceTest, KillWaitsForACallbackThatIsRunning) {
    TimerService& timers = realTimerService();
    struct Slow {
        std::atomic<bool> entered{false};
        std::atomic<bool> returned{false};
    } slow;
    std::uint32_t id = timers.setEvent(
        1, 1,
        [](std::uint32_t, void* user) {
            auto* s = static_cast<Slow*>(user);
            s->entered = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            s->returned = true;
        },
        &slow);
    // Once the callback is inside its 100 ms sleep, killEvent must block until it returns, so
    // returned is already true when the kill comes back.
    ASSERT_TRUE(eventually([&] { return slow.entered.load(); }));
    EXPECT_TRUE(timers.killEvent(id));
    EXPECT_TRUE(slow.returned);
}
