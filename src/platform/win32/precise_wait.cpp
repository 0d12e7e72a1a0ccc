#include "platform/precise_wait.h"

#include <windows.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace dorvel {
namespace {

// A timer of this wait: a high-resolution one where Windows has them (10 1803 and later), which
// wakes within about half a millisecond; else the classic timer of the system's tick. Neither
// spins: a session's waits leave the processor to the other units of a gang.
HANDLE NewTimer() {
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                          TIMER_ALL_ACCESS);
    return timer != nullptr ? timer : CreateWaitableTimerW(nullptr, TRUE, nullptr);
}

}  // namespace

void PrepareThreadForPreciseWaits() {}

void SleepUntil(std::chrono::steady_clock::time_point until) {
    HANDLE timer = nullptr;
    for (auto now = std::chrono::steady_clock::now(); now < until;
         now = std::chrono::steady_clock::now()) {
        // Relative due times in units of 100 ns, negative; at least one unit.
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - now);
        LARGE_INTEGER due{};
        due.QuadPart = -std::max<LONGLONG>(1, static_cast<LONGLONG>(left.count() / 100));
        if (timer == nullptr) {
            timer = NewTimer();
        }
        if (timer == nullptr || !SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
            Sleep(static_cast<DWORD>(left.count() / 1000000 + 1));
            continue;
        }
        WaitForSingleObject(timer, INFINITE);
    }
    if (timer != nullptr) {
        CloseHandle(timer);
    }
}

}  // namespace dorvel
