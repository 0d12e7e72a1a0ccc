#include "hid/deadline_wait.h"

#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

namespace dorvel {
namespace {

using Clock = std::chrono::steady_clock;

// How long before the deadline the sleep ends: more than the wake-up latency of a thread on a
// busy desktop, so the spin after it is what decides the end.
constexpr auto kSpinMargin = std::chrono::microseconds(100);
// Sleeps are cut into pieces of at most this, so that a stop is seen soon.
constexpr auto kLongestSleep = std::chrono::milliseconds(5);

// The kernel may add its timer slack (50 us by default) to every sleep of this thread; the
// margin above is only worth something without it. Set at every wait, which costs one system
// call and remembers nothing: whichever thread waits gets it.
void TightenTimerSlack() {
    static_cast<void>(::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL));
}

void SleepUntil(Clock::time_point until) {
    // steady_clock is CLOCK_MONOTONIC on Linux, so its time points are absolute times of it.
    const auto sinceEpoch = until.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    timespec at{};
    at.tv_sec = static_cast<time_t>(seconds.count());
    at.tv_nsec = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds).count());
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

}  // namespace

bool WaitUntil(Clock::time_point deadline, const std::function<bool()>& stopRequested) {
    TightenTimerSlack();
    const Clock::time_point wakeUp = deadline - kSpinMargin;
    for (Clock::time_point now = Clock::now(); now < wakeUp; now = Clock::now()) {
        if (stopRequested && stopRequested()) {
            return false;
        }
        SleepUntil(stopRequested ? std::min(wakeUp, now + kLongestSleep) : wakeUp);
    }
    while (Clock::now() < deadline) {
        if (stopRequested && stopRequested()) {
            return false;
        }
    }
    return true;
}

}  // namespace dorvel
