/*
 * Keeps the installed HID backend in a process-wide atomic; CurrentHidBackend falls back to the
 * platform backend while none is installed.
 */
#include "hid/hid_backend.h"

#include <atomic>

namespace dorvel {
namespace {

std::atomic<HidBackend*> g_installedBackend{nullptr};

}  // namespace

HidBackend& CurrentHidBackend() {
    HidBackend* installed = g_installedBackend.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : PlatformHidBackend();
}

void SetHidBackend(HidBackend* backend) {
    g_installedBackend.store(backend, std::memory_order_release);
}

}  // namespace dorvel
