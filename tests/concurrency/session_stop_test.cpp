// Stopping a session from another thread, the way a front end does when its window closes or the
// operator presses Ctrl-C: the session is in the middle of a real (not recorded) wait, the stop
// must end that wait, and the worker must deliver one failed result and end.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "hid/stop_token.h"
#include "hid/wait.h"
#include "sim_lane.h"

namespace dorvel {
namespace {

// Set once from one thread, awaited on another.
class Signal {
public:
    void Set() {
        {
            std::lock_guard lock(m_mutex);
            m_set = true;
        }
        m_wake.notify_all();
    }
    void Wait() {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_set; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_set = false;
};

TEST(StopDuringRealWaits, EndsTheEraseWaitWithOneLineAndOneFailedResult) {
    test::Lane lane("KR8M454", true);  // erase: 100 steps of 17 ms each, waited for real
    Signal erasing;
    size_t linesAtStop = 0;
    std::atomic<bool> progressAfterStop{false};
    lane.Sink().m_onProgress = [&](int stage, int position) {
        if (lane.Session().StopRequested()) {
            progressAfterStop = true;
        }
        if (stage == 0 && position == 3) {
            linesAtStop = lane.Sink().m_lines.size();
            erasing.Set();
        }
    };
    const auto started = std::chrono::steady_clock::now();
    std::thread worker([&lane] { lane.Run(); });
    erasing.Wait();
    lane.Session().RequestStop();
    worker.join();  // returns: the wait under way ended and nothing else kept the worker

    EXPECT_EQ(lane.Sink().m_results, std::vector<bool>{false});
    ASSERT_EQ(lane.Sink().m_lines.size(), linesAtStop + 1);
    EXPECT_EQ(lane.Sink().m_lines.back().rfind("Session stopped on request, Total Time = ", 0), 0u)
        << lane.Sink().m_lines.back();
    EXPECT_FALSE(progressAfterStop.load());
    // The session really waited before the stop: at least the three erase steps it reported.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(3 * 17));
    lane.Session().ClearStop();
}

// The waiting seam's real waits end early on a stop requested while they wait. Each wait is far
// longer than any test may take; only that it returns, and says it was cut short, is checked.
TEST(StopDuringRealWaits, SleepAndSpinEndWhenTheTokenIsSet) {
    for (const bool spin : {false, true}) {
        SCOPED_TRACE(spin ? "spin" : "sleep");
        StopToken token;
        SteadyWaiter waiter;
        std::atomic<bool> waiting{false};
        bool completed = true;
        std::thread sleeper([&] {
            waiting = true;
            completed = spin ? waiter.SpinUnlessStopped(600000, token)
                             : waiter.SleepUnlessStopped(600000, token);
        });
        while (!waiting.load()) {
            std::this_thread::yield();
        }
        token.Request();
        sleeper.join();
        EXPECT_FALSE(completed);
    }
}

TEST(StopDuringRealWaits, WaitsRunTheirTimeWithoutAStopAndNoneAfterOne) {
    StopToken token;
    SteadyWaiter waiter;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(waiter.SleepUnlessStopped(5, token));
    EXPECT_TRUE(waiter.SpinUnlessStopped(5, token));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10));
    token.Request();
    EXPECT_FALSE(waiter.SleepUnlessStopped(600000, token));
    EXPECT_FALSE(waiter.SpinUnlessStopped(600000, token));
    token.Clear();
    EXPECT_TRUE(waiter.SleepUnlessStopped(0, token));
}

}  // namespace
}  // namespace dorvel
