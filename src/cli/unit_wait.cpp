/*
 * Finds the units attached under a search and waits for one that is new. UnitsPresent runs one
 * discovery and lists the instance texts of what it found. WaitForNewUnit polls it every 200 ms,
 * keeps `done` in step with what is still attached, and returns once any present unit is missing
 * from `done`.
 */
#include "cli/unit_wait.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "config/device_search.h"

namespace dorvel::cli {
namespace {

// How often the bus is looked at while waiting: a unit plugged in is seen well within the time
// its boot loader needs to settle.
constexpr auto kLookEvery = std::chrono::milliseconds(200);

bool Contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

std::vector<std::string> UnitsPresent(HidLink& link, const UnitSearch& search,
                                      ImageLoadState& state) {
    link.SetExpectedReportSize(search.reportSize);
    DeviceIds ids;
    std::vector<std::string> instances;
    // Passes true for the boot loader check, so units that are still in their boot loader are
    // found too. Only the last discovery's devices remain in the link's table, and those are what
    // gets listed.
    if (FindDeviceByBoxes(link, search.vidBox, search.pidBox, true, state, ids)) {
        for (int i = 0; i < link.DeviceCount(); ++i) {
            instances.emplace_back(link.Table().devices[i].instanceText);
        }
    }
    return instances;
}

bool WaitForNewUnit(HidLink& link, const UnitSearch& search, ImageLoadState& state,
                    std::optional<double> seconds, std::vector<std::string>& done) {
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::duration<double>(seconds.value_or(0.0));
    while (!link.StopRequested()) {
        const std::vector<std::string> present = UnitsPresent(link, search, state);
        // Units that have left are forgotten. Example: done {A, B} and present {B} leaves done
        // {B}, so A plugged in again counts as new.
        std::erase_if(done, [&](const std::string& unit) { return !Contains(present, unit); });
        if (std::any_of(present.begin(), present.end(),
                        [&](const std::string& unit) { return !Contains(done, unit); })) {
            return true;
        }
        // Without `seconds` this never times out. A limit of 0 still gets one look, because the
        // check comes after the first search.
        if (seconds && std::chrono::steady_clock::now() - start >= limit) {
            return false;
        }
        std::this_thread::sleep_for(kLookEvery);
    }
    return false;
}

}  // namespace dorvel::cli
