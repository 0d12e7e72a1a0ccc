#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "hid/hid_link.h"

namespace dorvel {

// The links of the units of one run, so that one stop reaches every session: those running, and
// those whose link is added afterwards (they stop before their first report).
class StopGroup {
public:
    void Add(HidLink& link);
    void Remove(HidLink& link);
    void RequestAll();
    bool Requested() const;

private:
    mutable std::mutex m_mutex;
    std::vector<HidLink*> m_links;
    bool m_requested = false;
};

// Runs work(index) for every index below `count`, at most `jobs` at once (0: all at once), each on
// a thread of its own, and returns when all have ended. Once `stops` is requested no further
// unit begins. The result tells which units began.
std::vector<bool> RunUnits(int count, int jobs, const StopGroup& stops,
                           const std::function<void(int index)>& work);

}  // namespace dorvel
