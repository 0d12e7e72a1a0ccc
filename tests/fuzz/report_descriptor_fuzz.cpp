// HID report descriptors come from whatever device is plugged in; discovery parses every one.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_support.h"
#include "hid/report_descriptor.h"

using namespace dorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that a read one past the end is caught.
    const std::vector<uint8_t> descriptor(data, data + size);
    const ReportDescriptorCaps caps = ParseReportDescriptor(descriptor);
    if (!caps.hasDescriptor) {
        fuzz::Require(caps.featureReportByteLength == 0 && caps.featureValueCapCount == 0 &&
                          caps.firstFeatureReportId == 0,
                      "a refused descriptor still reports capabilities");
    }
    if (caps.featureValueCapCount > 0) {
        fuzz::Require(caps.featureReportByteLength >= 1,
                      "feature items without a feature report length");
    }
    // Parsing is a pure function of the bytes.
    const ReportDescriptorCaps again = ParseReportDescriptor(descriptor);
    fuzz::Require(again.hasDescriptor == caps.hasDescriptor &&
                      again.featureReportByteLength == caps.featureReportByteLength &&
                      again.featureValueCapCount == caps.featureValueCapCount &&
                      again.firstFeatureReportId == caps.firstFeatureReportId,
                  "two parses of one descriptor differ");
    return 0;
}
