#pragma once

#include <chrono>
#include <functional>

namespace dorvel {

// Waits until `deadline` on the steady clock, never less: the thread sleeps until shortly before
// it (an absolute-time sleep, so that no wake-up drifts), then spins the rest, so a protocol wait
// ends within microseconds of its deadline while the processor is free for almost all of it.
// `stopRequested`, when given, is asked between sleeps of at most a few milliseconds; the wait
// ends early (returning false) once it says yes.
bool WaitUntil(std::chrono::steady_clock::time_point deadline,
               const std::function<bool()>& stopRequested = {});

}  // namespace dorvel
