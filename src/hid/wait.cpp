#include "hid/wait.h"

#include <chrono>
#include <thread>

#include "hid/deadline_wait.h"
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

// The protocol's timing needs the wait to end on time, not the processor: the thread sleeps
// through almost all of it and spins only its last moments.
void SteadyWaiter::Spin(int ms) {
    if (ms > 0) {
        WaitUntil(Clock::now() + std::chrono::milliseconds(ms));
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
    return WaitUntil(Clock::now() + std::chrono::milliseconds(ms),
                     [&stop] { return stop.Requested(); });
}

Waiter& CurrentWaiter() {
    return DefaultHidLink().GetWaiter();
}

void SetWaiter(Waiter* waiter) {
    DefaultHidLink().SetWaiter(waiter);
}

}  // namespace dorvel
