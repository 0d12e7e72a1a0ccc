#include "platform/precise_wait.h"

#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

namespace dorvel {

// The kernel may add its timer slack (50 us by default) to every sleep of this thread; a wait's
// spin margin is only worth something without it. One system call, nothing remembered: whichever
// thread waits gets it.
void PrepareThreadForPreciseWaits() {
    static_cast<void>(::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL));
}

void SleepUntil(std::chrono::steady_clock::time_point until) {
    // steady_clock is CLOCK_MONOTONIC on Linux, so its time points are absolute times of it; an
    // absolute sleep does not drift however often it is interrupted.
    const auto sinceEpoch = until.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    timespec at{};
    at.tv_sec = static_cast<time_t>(seconds.count());
    at.tv_nsec = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds).count());
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

}  // namespace dorvel
