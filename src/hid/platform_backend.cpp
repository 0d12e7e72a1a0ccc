#include "hid/hid_backend.h"

namespace dorvel {
namespace {

// Stand-in until the hidraw backend lands: a platform without HID interfaces.
class NoDevicesBackend : public HidBackend {
public:
    std::vector<HidInterfaceInfo> Enumerate() override { return {}; }
    HidOpenStatus Probe(const std::string&) override { return HidOpenStatus::kUnavailable; }
    bool SetFeature(const std::string&, const uint8_t*, size_t) override { return false; }
    bool GetFeature(const std::string&, uint8_t*, size_t) override { return false; }
};

}  // namespace

HidBackend& PlatformHidBackend() {
    static NoDevicesBackend backend;
    return backend;
}

}  // namespace dorvel
