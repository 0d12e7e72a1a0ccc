#include "hid/deadline_wait.h"

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "hid/wait.h"

namespace dorvel {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

double ThreadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A protocol wait ends no earlier than its deadline, and the thread sleeps through it instead of
// keeping a processor busy (a spinning wait would spend about as much processor time as it
// waits).
TEST(WaitUntil, EndsNoEarlierThanTheDeadlineAndSleepsMeanwhile) {
    for (const int ms : {1, 5, 120}) {
        const double cpuBefore = ThreadCpuMs();
        const Clock::time_point start = Clock::now();
        ASSERT_TRUE(WaitUntil(start + milliseconds(ms)));
        EXPECT_GE(Clock::now() - start, milliseconds(ms)) << ms << " ms";
        if (ms >= 100) {
            EXPECT_LT(ThreadCpuMs() - cpuBefore, ms / 4.0) << "the wait kept the processor busy";
        }
    }
    EXPECT_TRUE(WaitUntil(Clock::now() - milliseconds(5)));  // a deadline gone by: at once
}

TEST(WaitUntil, AStopEndsTheWaitEarly) {
    std::atomic<int> asked{0};
    const Clock::time_point deadline = Clock::now() + std::chrono::hours(1);
    EXPECT_FALSE(WaitUntil(deadline, [&asked] { return ++asked >= 3; }));
    EXPECT_GE(asked.load(), 3);
}

// A spin that follows a sleep counts from the moment the sleep was due, but only on the thread
// that slept: a link's waiter serves one thread at a time, and the next may be another. Counted
// from the other thread's sleep, the spin would end up to 2 ms early.
TEST(SteadyWaiter, ASpinCountsFromASleepOfItsOwnThreadOnly) {
    constexpr int kMs = 5;
    SteadyWaiter waiter;
    std::thread sleeper([&waiter] { waiter.Sleep(kMs); });
    sleeper.join();
    const Clock::time_point start = Clock::now();
    waiter.Spin(kMs);
    EXPECT_GE(Clock::now() - start, milliseconds(kMs));
}

}  // namespace
}  // namespace dorvel
