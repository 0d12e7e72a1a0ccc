#pragma once

#include <cstdint>

namespace dorvel {

inline constexpr int kReportBufferSize = 4096;

// One feature report to or from the device of a slot of the default link (hid_link.h); the
// link's backend keeps the device's node open between reports.
bool SetFeatureReport(const uint8_t* data, int length, int slot);
bool GetFeatureReport(uint8_t* data, int length, int slot);  // data untouched on failure

// Sleep ms, then spin ms more: the whole wait is at least 2 x ms.
void PreciseDelay(int ms);

}  // namespace dorvel
