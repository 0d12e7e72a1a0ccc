#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "hid/hid_backend.h"

namespace dorvel {

// HID interfaces of a Linux machine through hidraw. Everything discovery needs is read from
// sysfs, which anyone may read; only the reports need the device node itself. Both roots can be
// moved so that tests run on a fake tree.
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

private:
    std::string m_sysfsRoot;
    std::string m_devRoot;
    std::atomic<int> m_lastError{0};
};

}  // namespace dorvel
