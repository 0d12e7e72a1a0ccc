#pragma once

#include <cstdint>

namespace dorvel {

// The longest feature report a link exchanges, report ID byte included.
inline constexpr int kReportBufferSize = 4096;

}  // namespace dorvel
