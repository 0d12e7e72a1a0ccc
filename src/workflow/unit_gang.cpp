/*
 * Lets one stop reach every unit link of a run, and runs the units over a pool of threads.
 * StopGroup keeps the registered links and a sticky requested flag under a mutex. RunUnits'
 * workers check that flag before each unit, so no unit begins after a stop.
 */
#include "workflow/unit_gang.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace dorvel {

void StopGroup::Add(HidLink& link) {
    std::lock_guard lock(m_mutex);
    m_links.push_back(&link);
    // A link added after a stop is stopped at once, before it can begin work.
    if (m_requested) {
        link.Stop().Request();
    }
}

void StopGroup::Remove(HidLink& link) {
    std::lock_guard lock(m_mutex);
    std::erase(m_links, &link);
}

void StopGroup::RequestAll() {
    std::lock_guard lock(m_mutex);
    m_requested = true;
    for (HidLink* link : m_links) {
        link->Stop().Request();
    }
}

bool StopGroup::Requested() const {
    std::lock_guard lock(m_mutex);
    return m_requested;
}

std::vector<bool> RunUnits(int count, int jobs, const StopGroup& stops,
                           const std::function<void(int index)>& work) {
    // char rather than bool because workers write different elements at once, and
    // std::vector<bool> packs them into shared bits.
    std::vector<char> begun(static_cast<size_t>(std::max(count, 0)), 0);
    std::atomic<int> next{0};
    auto worker = [&] {
        // The atomic post-increment gives each index to exactly one worker.
        for (int index = next++; index < count; index = next++) {
            if (stops.Requested()) {
                continue;  // the units not yet begun stay as they are
            }
            begun[static_cast<size_t>(index)] = 1;
            work(index);
        }
    };
    // Examples: count 5 with jobs 0 gives 5 threads; jobs 2 gives 2; count 0 gives no work, since
    // the worker's loop ends at once.
    const int threads = jobs <= 0 ? count : std::min(jobs, count);
    if (threads <= 1) {
        worker();  // one unit at a time needs no thread of its own
    } else {
        // std::jthread joins when the pool leaves scope, so the function returns only after every
        // worker has ended.
        std::vector<std::jthread> pool;
        for (int i = 0; i < threads; ++i) {
            pool.emplace_back(worker);
        }
    }
    return {begun.begin(), begun.end()};
}

}  // namespace dorvel
