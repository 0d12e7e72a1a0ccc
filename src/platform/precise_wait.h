#pragma once

#include <chrono>

namespace dorvel {

// Makes this thread's sleeps end as close to their time as the system allows (Linux: a timer
// slack of 1 ns; Windows: a high-resolution waitable timer is used by SleepUntil anyway). Cheap
// enough to call before every wait; remembers nothing.
void PrepareThreadForPreciseWaits();

// Sleeps until `until` on the steady clock, the processor left free meanwhile; never returns
// before it. It may return a little late: callers that need the deadline exactly sleep until
// shortly before it and spin the last microseconds.
void SleepUntil(std::chrono::steady_clock::time_point until);

}  // namespace dorvel
