/*
 * Counts late passes and slow callbacks with relaxed atomics, and keeps the longest engine-lock
 * wait as a running maximum that several writers can raise without a lock.
 */
#include "app/host/render_drive.h"

void RenderLateness::noteCallback(bool afterUnderrun, bool slow) {
    // A callback both after an underrun and slow counts as one late pass.
    if (afterUnderrun || slow) {
        latePasses_.fetch_add(1, std::memory_order_relaxed);
    }
    if (slow) {
        slowCallbacks_.fetch_add(1, std::memory_order_relaxed);
    }
}

void RenderLateness::noteLockWait(std::chrono::steady_clock::time_point asked) {
    const std::int64_t waited = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now() - asked)
                                    .count();
    std::int64_t longest = longestLockWaitNs_.load(std::memory_order_relaxed);
    // A failed exchange reloads longest, so the loop ends once this wait is stored or a wait at
    // least as long already is.
    while (waited > longest &&
           !longestLockWaitNs_.compare_exchange_weak(longest, waited, std::memory_order_relaxed)) {
    }
}
