#include "isp/follow_boot_loader.h"

namespace dorvel {
namespace {

// How often discovery runs while the unit re-enumerates, and how long a product that still sits
// on its node is given to leave before it counts as answering in place.
constexpr int kPollMs = 20;
constexpr int kInPlaceSettleMs = 500;

int SlotOnPort(const HidLink& link, const std::string& port) {
    const HidSlotTable& table = link.Table();
    for (int slot = 0; slot < table.count; ++slot) {
        if (port == table.devices[slot].portText) {
            return slot;
        }
    }
    return -1;
}

int SlotAtPath(const HidLink& link, const std::string& path) {
    const HidSlotTable& table = link.Table();
    for (int slot = 0; slot < table.count; ++slot) {
        if (path == table.devices[slot].devicePath) {
            return slot;
        }
    }
    return -1;
}

int Follow(HidLink& link, const FollowTarget& target, int timeoutMs) {
    const std::string& port = target.port;
    const bool sameIds = target.vid == target.bootVid && target.pid == target.bootPid;
    Waiter& waiter = link.GetWaiter();
    const double start = waiter.NowMs();
    for (;;) {
        const double elapsed = waiter.NowMs() - start;
        link.FindHidDevice(target.bootVid, target.bootPid);
        // A node on the port under the boot loader's IDs is the unit's boot loader, on its old
        // node when the unit was its boot loader already.
        const int boot = SlotOnPort(link, port);
        if (boot >= 0) {
            return boot;
        }
        // A product that keeps its own IDs and node answers in place; it is given the settle
        // time first, so that a product on its way out is not taken for one.
        if (!sameIds && elapsed >= kInPlaceSettleMs) {
            link.FindHidDevice(target.vid, target.pid);
            const int stayed = SlotAtPath(link, target.path);
            if (stayed >= 0) {
                return stayed;
            }
        }
        if (elapsed >= timeoutMs || !waiter.SleepUnlessStopped(kPollMs, link.Stop())) {
            return -1;
        }
    }
}

}  // namespace

int FollowIntoBootLoader(HidLink& link, const FollowTarget& target, int timeoutMs) {
    // A unit that never came back leaves the slots as the session knew them.
    const HidSlotTable before = link.Table();
    const int found = Follow(link, target, timeoutMs);
    if (found < 0) {
        link.RestoreTable(before);
    }
    return found;
}

}  // namespace dorvel
