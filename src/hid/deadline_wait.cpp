#include "hid/deadline_wait.h"

#include <algorithm>

#include "platform/precise_wait.h"

namespace dorvel {
namespace {

using Clock = std::chrono::steady_clock;

// How long before the deadline the sleep ends: more than the wake-up latency of a thread on a
// busy desktop, so the spin after it is what decides the end.
constexpr auto kSpinMargin = std::chrono::microseconds(100);
// Sleeps are cut into pieces of at most this, so that a stop is seen soon.
constexpr auto kLongestSleep = std::chrono::milliseconds(5);

}  // namespace

bool WaitUntil(Clock::time_point deadline, const std::function<bool()>& stopRequested) {
    PrepareThreadForPreciseWaits();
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
