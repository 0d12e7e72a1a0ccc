#pragma once

#include <cstdint>
#include <vector>

// The report descriptors the uhid device server gives its devices: what the boot loaders and the
// products send over USB, so that the kernel parses them and the backend reads them back from
// sysfs exactly as it does for hardware.
namespace dorvel::kernel {

// A boot loader or a product's vendor interface: one vendor collection whose only report is a
// feature report of `payloadBytes` data bytes without a report ID.
std::vector<uint8_t> VendorFeatureDescriptor(int payloadBytes);

// The keyboard interface of a composite product (the one the discovery tests use): keyboard and
// LEDs (report 1), consumer keys (report 2) and a vendor settings feature report (report 3) as
// long as the vendor interface's report, so that only the report ID tells the two apart.
const std::vector<uint8_t>& KeyboardDescriptor();

struct KeyboardReport {
    uint8_t type;  // UHID_INPUT_REPORT, UHID_OUTPUT_REPORT, UHID_FEATURE_REPORT
    uint8_t reportId;
    int dataBytes;  // after the report ID
};

// Every report of KeyboardDescriptor().
const std::vector<KeyboardReport>& KeyboardReports();

}  // namespace dorvel::kernel
