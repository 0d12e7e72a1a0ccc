/*
 * Records every Sleep and Spin under one mutex and advances a virtual clock, read by NowMs, by
 * each positive one.
 */
#include "hid/recording_waiter.h"

namespace dorvel {

void RecordingWaiter::Sleep(int ms) {
    Add(Kind::kSleep, ms);
}

void RecordingWaiter::Spin(int ms) {
    Add(Kind::kSpin, ms);
}

double RecordingWaiter::NowMs() {
    std::lock_guard lock(m_mutex);
    return m_nowMs;
}

std::vector<RecordingWaiter::Wait> RecordingWaiter::Waits() const {
    std::lock_guard lock(m_mutex);
    return m_waits;
}

long long RecordingWaiter::TotalMs() const {
    std::lock_guard lock(m_mutex);
    long long total = 0;
    for (const Wait& wait : m_waits) {
        total += wait.ms;
    }
    return total;
}

void RecordingWaiter::Clear() {
    std::lock_guard lock(m_mutex);
    m_waits.clear();
}

void RecordingWaiter::Add(Kind kind, int ms) {
    std::lock_guard lock(m_mutex);
    m_waits.push_back({kind, ms});
    // A zero or negative wait is listed and counted by TotalMs but does not move the clock; Clear
    // empties the list and leaves the clock where it is.
    if (ms > 0) {
        m_nowMs += ms;
    }
}

}  // namespace dorvel
