#include "app/platform/thread_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

bool RaiseAudioThreadPriority() {
    // Above the timer thread's priority 1: a pass is a few hundred microseconds
    // every 10 ms, so it never starves anything for long.
    sched_param param{};
    param.sched_priority = 5;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) {
        return true;
    }
    const auto tid = static_cast<id_t>(gettid());
    if (setpriority(PRIO_PROCESS, tid, -10) != 0) {
        setpriority(PRIO_PROCESS, tid, -5);
    }
    return false;
}
