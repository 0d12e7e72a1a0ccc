#pragma once

#include <mutex>
#include <vector>

#include "hid/wait.h"

namespace dorvel {

// A waiter for tests and benchmarks: returns at once, keeps every requested wait and advances a
// virtual clock by it, so that trace timestamps and "waited at least" checks still hold.
class RecordingWaiter : public Waiter {
public:
    enum class Kind { kSleep, kSpin };
    struct Wait {
        Kind kind;
        int ms;
    };

    void Sleep(int ms) override;
    void Spin(int ms) override;
    double NowMs() override;

    std::vector<Wait> Waits() const;
    long long TotalMs() const;  // sum of every requested wait
    void Clear();

private:
    void Add(Kind kind, int ms);

    mutable std::mutex m_mutex;
    std::vector<Wait> m_waits;
    double m_nowMs = 0.0;
};

}  // namespace dorvel
