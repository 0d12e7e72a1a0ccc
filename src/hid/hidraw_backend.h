#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "hid/hid_backend.h"
#include "hid/kept_nodes.h"

namespace dorvel {

// HID interfaces of a Linux machine through hidraw. Everything discovery needs is read from
// sysfs, which anyone may read; only the reports need the device node itself. Both roots can be
// moved so that tests run on a fake tree.
//
// A node that a report opened stays open for the next report on that path (KeptNodes says when
// it is closed: its device gone, discovery no longer listing it, Release before the device
// restarts, the backend destroyed). A
// report whose kept node turns out to belong to a device that has left is tried once more on a
// fresh open of the path, when that open succeeds: a unit that re-enumerated onto the same node
// goes on, one that is gone fails with the reason its node would not open.
class HidrawBackend : public HidBackend {
public:
    explicit HidrawBackend(std::string sysfsRoot = "/sys", std::string devRoot = "/dev");

    // Every hidrawN in ascending N, so that "the first interface found" does not depend on the
    // order in which the file system lists the folder.
    std::vector<HidInterfaceInfo> Enumerate() override;
    HidOpenStatus Probe(const std::string& path) override;
    bool SetFeature(const std::string& path, const uint8_t* report, size_t length) override;
    bool GetFeature(const std::string& path, uint8_t* report, size_t length) override;
    int LastError() const override { return m_lastError.load(); }
    // The kernel hands a node's name to a newcomer only once nobody holds the old node open.
    void Release(const std::string& path) override { m_kept.Forget(path); }

    size_t KeptNodeCount() const { return m_kept.Count(); }

private:
    // Runs ioctl on the node of path (kept, or opened again); its result, or -1 with the errno
    // in m_lastError.
    int Transfer(const std::string& path, const std::function<int(int fd)>& ioctl);

    std::string m_sysfsRoot;
    std::string m_devRoot;
    KeptNodes m_kept;
    std::atomic<int> m_lastError{0};
};

}  // namespace dorvel
