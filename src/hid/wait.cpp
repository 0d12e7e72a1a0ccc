#include "hid/wait.h"

#include <chrono>
#include <thread>

#include "hid/hid_link.h"
#include "hid/stop_token.h"

namespace dorvel {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

bool Waiter::SleepUnlessStopped(int ms, const StopToken& stop) {
    if (stop.Requested()) {
        return false;
    }
    Sleep(ms);
    return !stop.Requested();
}

bool Waiter::SpinUnlessStopped(int ms, const StopToken& stop) {
    if (stop.Requested()) {
        return false;
    }
    Spin(ms);
    return !stop.Requested();
}

void SteadyWaiter::Sleep(int ms) {
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

// Spins without yielding: the protocol's timing relies on the thread staying on the processor.
void SteadyWaiter::Spin(int ms) {
    if (ms <= 0) {
        return;
    }
    const auto target = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() <= target) {
    }
}

double SteadyWaiter::NowMs() {
    const auto now = Clock::now().time_since_epoch();
    return std::chrono::duration<double, std::milli>(now).count();
}

bool SteadyWaiter::SleepUnlessStopped(int ms, const StopToken& stop) {
    return stop.SleepFor(ms);
}

bool SteadyWaiter::SpinUnlessStopped(int ms, const StopToken& stop) {
    if (ms <= 0) {
        return !stop.Requested();
    }
    const auto target = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() <= target) {
        if (stop.Requested()) {
            return false;
        }
    }
    return true;
}

Waiter& CurrentWaiter() {
    return DefaultHidLink().GetWaiter();
}

void SetWaiter(Waiter* waiter) {
    DefaultHidLink().SetWaiter(waiter);
}

}  // namespace dorvel
