#include "hid/wait.h"

#include "hid/deadline_wait.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace dorvel {
namespace {

class RealWaiter : public Waiter {
public:
    void Sleep(int ms) override {
        if (ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
    }

    // The protocol's timing needs the wait to end on time, not the processor: the thread sleeps
    // through almost all of it and spins only its last moments.
    void Spin(int ms) override {
        if (ms <= 0) {
            return;
        }
        WaitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
    }

    double NowMs() override {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return std::chrono::duration<double, std::milli>(now).count();
    }
};

RealWaiter g_realWaiter;
std::atomic<Waiter*> g_installedWaiter{nullptr};

}  // namespace

Waiter& CurrentWaiter() {
    Waiter* installed = g_installedWaiter.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : g_realWaiter;
}

void SetWaiter(Waiter* waiter) {
    g_installedWaiter.store(waiter, std::memory_order_release);
}

}  // namespace dorvel
