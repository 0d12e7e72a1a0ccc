#include "hid/stop_token.h"

#include <chrono>

namespace dorvel {

void StopToken::Request() {
    {
        // Set under the lock so that a sleeper between its check and its wait cannot miss it.
        std::lock_guard lock(m_mutex);
        m_requested.store(true, std::memory_order_release);
    }
    m_wake.notify_all();
}

void StopToken::Clear() {
    std::lock_guard lock(m_mutex);
    m_requested.store(false, std::memory_order_release);
}

bool StopToken::SleepFor(int ms) const {
    if (ms <= 0) {
        return !Requested();
    }
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return Requested(); });
}

}  // namespace dorvel
