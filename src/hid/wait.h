#pragma once

namespace dorvel {

// Every protocol wait goes through this seam. The programs always wait for real; a test or a
// benchmark installs a recorder that returns at once and keeps the requested durations.
class Waiter {
public:
    virtual ~Waiter() = default;
    virtual void Sleep(int ms) = 0;  // yields the processor
    virtual void Spin(int ms) = 0;   // busy wait, never yields
    virtual double NowMs() = 0;      // monotonic milliseconds, the clock traces are stamped with
};

Waiter& CurrentWaiter();
void SetWaiter(Waiter* waiter);  // nullptr restores the real waiter

}  // namespace dorvel
