#include "hid/hid_link.h"

namespace dorvel {

HidLink::HidLink() = default;

HidLink::HidLink(HidBackend& backend, Waiter* waiter) : m_backend(&backend), m_waiter(waiter) {}

HidBackend& HidLink::GetBackend() {
    HidBackend* installed = m_backend.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : m_platformBackend;
}

void HidLink::SetBackend(HidBackend* backend) {
    m_backend.store(backend, std::memory_order_release);
}

Waiter& HidLink::GetWaiter() {
    Waiter* installed = m_waiter.load(std::memory_order_acquire);
    if (installed != nullptr) {
        return *installed;
    }
    // Each link keeps a fast clock of its own: a session measures its own skipped waits, not
    // those of the gang's other units.
    return GetBackend().Clock() == WaitClock::kFast ? static_cast<Waiter&>(m_fastWaiter)
                                                    : m_steadyWaiter;
}

void HidLink::SetWaiter(Waiter* waiter) {
    m_waiter.store(waiter, std::memory_order_release);
}

}  // namespace dorvel
