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
    return installed != nullptr ? *installed : m_steadyWaiter;
}

void HidLink::SetWaiter(Waiter* waiter) {
    m_waiter.store(waiter, std::memory_order_release);
}

}  // namespace dorvel
