#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace dorvel {

class StopToken;

// Every protocol wait goes through this seam. The programs always wait for real; a test or a
// benchmark installs a recorder that returns at once and keeps the requested durations.
class Waiter {
public:
    virtual ~Waiter() = default;
    virtual void Sleep(int ms) = 0;  // yields the processor
    virtual void Spin(int ms) = 0;   // busy wait, never yields
    virtual double NowMs() = 0;      // monotonic milliseconds, the clock traces are stamped with

    // The same waits, ended early once `stop` is requested; false when the wait did not run its
    // whole time. A waiter that returns at once needs nothing more than these defaults, which
    // look at the token before and after the wait.
    virtual bool SleepUnlessStopped(int ms, const StopToken& stop);
    virtual bool SpinUnlessStopped(int ms, const StopToken& stop);
};

// Waits for real on std::chrono::steady_clock; a long wait ends within a millisecond of a stop.
class SteadyWaiter : public Waiter {
public:
    void Sleep(int ms) override;
    void Spin(int ms) override;
    double NowMs() override;
    bool SleepUnlessStopped(int ms, const StopToken& stop) override;
    bool SpinUnlessStopped(int ms, const StopToken& stop) override;

private:
    using TimePoint = std::chrono::steady_clock::time_point;

    void NoteSleep(TimePoint due);
    TimePoint SpinStart();

    // When the last sleep was due to end, and on which thread: a spin of that thread that
    // follows it counts from there.
    std::mutex m_mutex;
    TimePoint m_sleepDue{};
    std::thread::id m_sleeper;
};

// Returns at once from every wait and moves its clock on by the time it skipped, so that the
// durations a session measures and its trace stamps read about as they would have on the real
// clock. For links whose devices need no time to pass (the simulator's fast clock).
class FastWaiter : public Waiter {
public:
    void Sleep(int ms) override { Skip(ms); }
    void Spin(int ms) override { Skip(ms); }
    double NowMs() override;
    long long SkippedMs() const { return m_skippedMs.load(std::memory_order_relaxed); }

private:
    void Skip(int ms) {
        if (ms > 0) {
            m_skippedMs.fetch_add(ms, std::memory_order_relaxed);
        }
    }

    std::atomic<long long> m_skippedMs{0};
};

}  // namespace dorvel
