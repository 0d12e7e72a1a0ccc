#pragma once

#include <string>
#include <vector>

namespace dorvel::kernel {

// One kernel uevent: "add", "remove", "bind", ... for one device.
struct DeviceEvent {
    std::string action;
    std::string subsystem;
    std::string devpath;  // below /sys
    std::string devname;  // below /dev, for devices with a node (hidraw0)
};

// Device arrival and removal as the kernel announces them on its uevent netlink group. This
// works without udevd (in a bare initramfs, a container, a minimal system); where udevd runs,
// a front end should rather listen to udevd's own events, which come after the rules have set
// the node's owner and mode.
class UeventMonitor {
public:
    UeventMonitor() = default;
    ~UeventMonitor();
    UeventMonitor(const UeventMonitor&) = delete;
    UeventMonitor& operator=(const UeventMonitor&) = delete;

    bool Open(std::string& error);
    int Fd() const { return m_fd; }  // readable when events are waiting: for poll or a notifier

    // Every event waiting now, oldest first; messages that do not come from the kernel are
    // dropped.
    std::vector<DeviceEvent> ReadAll();

private:
    int m_fd = -1;
};

// Whether an event can change what discovery finds: a hidraw node arriving or leaving.
bool IsHidrawChange(const DeviceEvent& event);

// Parses one kernel uevent message ("ACTION@DEVPATH", then KEY=VALUE strings, each ended by a
// NUL byte). False when it is not one.
bool ParseUevent(const char* message, size_t length, DeviceEvent& event);

}  // namespace dorvel::kernel
