#include "hid/wait.h"

#include <chrono>
#include <thread>

#include "hid/deadline_wait.h"
#include "hid/stop_token.h"
#include "platform/precise_wait.h"

namespace dorvel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kFollowsASleep = std::chrono::milliseconds(2);

}  // namespace

bool Waiter::SleepUnlessStopped(int ms, const StopToken& stop) {
    if (stop.Requested()) {
        return false;
    }
    Sleep(ms);
    return !stop.Requested();
}

bool Waiter::SpinUnlessStopped(int ms, const StopToken& stop) {
    if (stop.Requested()) {
        return false;
    }
    Spin(ms);
    return !stop.Requested();
}

// A sleep may end late on a busy machine. A spin that follows it at once counts from the moment
// the sleep was due to end, so that the pair (sleep n, then spin n more) lasts 2n and not 2n plus
// the lateness, thousands of times a session. Only on the thread that slept: a link's waits run
// on one thread at a time, but that thread may change between sessions.
void SteadyWaiter::NoteSleep(TimePoint due) {
    std::lock_guard lock(m_mutex);
    m_sleepDue = due;
    m_sleeper = std::this_thread::get_id();
}

// Where a spin of this thread starts counting.
SteadyWaiter::TimePoint SteadyWaiter::SpinStart() {
    const TimePoint now = Clock::now();
    std::lock_guard lock(m_mutex);
    const TimePoint due = m_sleeper == std::this_thread::get_id() ? m_sleepDue : TimePoint{};
    m_sleepDue = {};
    return due <= now && now - due < kFollowsASleep ? due : now;
}

void SteadyWaiter::Sleep(int ms) {
    if (ms > 0) {
        const Clock::time_point due = Clock::now() + std::chrono::milliseconds(ms);
        SleepUntil(due);
        NoteSleep(due);
    }
}

// The protocol's timing needs the wait to end on time, not the processor: the thread sleeps
// through almost all of it and spins only its last moments.
void SteadyWaiter::Spin(int ms) {
    if (ms > 0) {
        WaitUntil(SpinStart() + std::chrono::milliseconds(ms));
    }
}

double SteadyWaiter::NowMs() {
    const auto now = Clock::now().time_since_epoch();
    return std::chrono::duration<double, std::milli>(now).count();
}

bool SteadyWaiter::SleepUnlessStopped(int ms, const StopToken& stop) {
    const Clock::time_point due = Clock::now() + std::chrono::milliseconds(ms);
    const bool slept = stop.SleepFor(ms);
    NoteSleep(due);
    return slept;
}

bool SteadyWaiter::SpinUnlessStopped(int ms, const StopToken& stop) {
    if (ms <= 0) {
        return !stop.Requested();
    }
    return WaitUntil(SpinStart() + std::chrono::milliseconds(ms),
                     [&stop] { return stop.Requested(); });
}

double FastWaiter::NowMs() {
    const auto now = Clock::now().time_since_epoch();
    return std::chrono::duration<double, std::milli>(now).count() +
           static_cast<double>(SkippedMs());
}

}  // namespace dorvel
