#include "hid/hid_backend.h"
#include "hid/hidraw_backend.h"

namespace dorvel {

// Returns one hidraw backend, built on the first call and shared afterwards.
HidBackend& PlatformHidBackend() {
    static HidrawBackend backend;
    return backend;
}

}  // namespace dorvel
