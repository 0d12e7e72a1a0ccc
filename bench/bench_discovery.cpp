// Discovery over 64 hidraw nodes of a fake sysfs tree laid out as the kernel lays it out (the
// tree the hid tests build): time per node, and the ratio to a bare walk of the same tree.
//
// Usage: bench_discovery [ROUNDS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_table.h"
#include "descriptors.h"
#include "fake_sysfs.h"
#include "hid/hid_backend.h"
#include "hid/hid_link.h"
#include "hid/hidraw_backend.h"

namespace dorvel::bench {
namespace {

constexpr int kNodes = 64;
constexpr uint16_t kVid = 0x2E7B;
constexpr uint16_t kPid = 0x7300;

// Eight boot loaders among keyboards, mice and other vendor devices, behind four hubs.
void Populate(test::FakeSysfs& sys) {
    for (int node = 0; node < kNodes; ++node) {
        const bool loader = node % 8 == 3;
        test::FakeSysfs::UsbInterface iface;
        iface.node = node;
        iface.vendorId = loader ? kVid : static_cast<uint16_t>(0x0400 + node);
        iface.productId = loader ? kPid : static_cast<uint16_t>(0xC000 + node);
        iface.port = "1-" + std::to_string(1 + node / 16) + "." + std::to_string(1 + node % 16);
        iface.descriptor = loader || node % 3 == 0 ? test::descriptors::kVendor8
                                                   : test::descriptors::kBootKeyboard;
        sys.AddUsb(iface);
    }
}

size_t WalkTree(const std::string& root) {
    size_t entries = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(root);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        ++entries;
    }
    return entries;
}

int Run(int rounds) {
    test::FakeSysfs sys;
    Populate(sys);
    HidrawBackend backend(sys.SysRoot(), sys.DevRoot());
    HidLink link(backend);
    link.SetExpectedReportSize(8);

    int found = 0;
    size_t entries = 0;
    const auto discoveryStart = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        found = link.FindHidDevice(kVid, kPid);
    }
    const double discovery = SecondsSince(discoveryStart) / rounds;
    const auto walkStart = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        entries = WalkTree(sys.SysRoot()) + WalkTree(sys.DevRoot());
    }
    const double walk = SecondsSince(walkStart) / rounds;

    char detail[200];
    std::snprintf(detail, sizeof detail,
                  "%.1f us per node (%.3f ms per discovery, %d of %d found); walk of %zu entries "
                  "%.3f ms",
                  discovery / kNodes * 1e6, discovery * 1e3, found, kNodes, entries, walk * 1e3);
    PrintRow("discovery, 64 hidraw nodes / bare tree walk", discovery / walk, "-", detail);
    return found == kNodes / 8 ? 0 : 1;
}

}  // namespace
}  // namespace dorvel::bench

int main(int argc, char** argv) {
    return dorvel::bench::Run(argc > 1 ? std::max(1, std::atoi(argv[1])) : 200);
}
