#pragma once

#include <cstdint>
#include <span>

namespace dorvel {

// What discovery needs from a HID report descriptor: the capabilities by which an interface
// qualifies (its feature report length and feature value items).
struct ReportDescriptorCaps {
    bool hasDescriptor = false;  // false: malformed, truncated or without any collection
    // Longest feature report in bytes plus one for the report ID byte (also when the device uses
    // no report IDs); 0 when there is no feature report.
    uint16_t featureReportByteLength = 0;
    uint16_t featureValueCapCount = 0;  // feature value items (not buttons, not padding)
    uint8_t firstFeatureReportId = 0;   // report ID of the first of them, in descriptor order
};

// Reads the descriptor strictly within its bounds; any fault gives default (no) capabilities.
ReportDescriptorCaps ParseReportDescriptor(std::span<const uint8_t> descriptor);

}  // namespace dorvel
