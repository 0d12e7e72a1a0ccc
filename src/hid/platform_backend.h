#pragma once

// The HID backend of the system the program is built for: hidraw on Linux, SetupAPI and hid.dll
// on Windows.
#ifdef _WIN32
#include "hid/win32_hid_backend.h"
namespace dorvel {
using PlatformHidBackend = Win32HidBackend;
}  // namespace dorvel
#else
#include "hid/hidraw_backend.h"
namespace dorvel {
using PlatformHidBackend = HidrawBackend;
}  // namespace dorvel
#endif
