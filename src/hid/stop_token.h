#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace dorvel {

// Asks a running session to stop. Any thread may request it; the session looks at it before
// every command and between program blocks, and a wait that is under way ends early. It stays
// set until cleared, so a request made before the session has started is not lost.
class StopToken {
public:
    void Request();
    void Clear();
    bool Requested() const { return m_requested.load(std::memory_order_acquire); }

    // Sleeps up to ms, or until a request; true when the whole time passed without one.
    bool SleepFor(int ms) const;

private:
    std::atomic<bool> m_requested{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_wake;
};

}  // namespace dorvel
