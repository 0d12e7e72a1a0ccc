#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "hid/wait.h"
#include "sim/sim_backend.h"

namespace dorvel {
class RecordingWaiter;
}  // namespace dorvel

namespace dorvel::sim {

// A device that plays a fixed script of reports, for tests of anything that talks over the
// transport. Each set or get consumes the next step; a report that the script does not expect
// (a get where a set is due, anything after the script's end) is refused and noted in Errors(),
// so a test fails loudly instead of drifting out of step. A set whose bytes differ from the
// expected ones is noted but accepted, so that the rest of the exchange still plays out.
// Every report is recorded with the waiter's virtual time, and, when a RecordingWaiter is given,
// with the number of waits it held at that moment, so that a test can tell exactly which waits
// fell between two reports.
class ScriptedDevice : public SimDevice {
public:
    struct Step {
        bool isSet = true;
        bool fail = false;             // refuse the transfer (the HID backend reports an error)
        bool checkPayload = false;     // sets only: compare with payload (zero-extended)
        std::vector<uint8_t> payload;  // expected set, or answer of a get (zero-extended)
        int times = 1;

        static Step Set(std::vector<uint8_t> expected);
        static Step AnySet();
        static Step FailSet();
        static Step Get(std::vector<uint8_t> answer);
        static Step FailGet();
        Step Times(int count) const;
    };

    struct Record {
        bool isSet = true;
        bool ok = true;
        double atMs = 0.0;             // the clock's time when the report arrived
        size_t waitsBefore = 0;        // waits the RecordingWaiter held then (0 without one)
        std::vector<uint8_t> payload;  // without the report ID byte; empty for a failed get
    };

    explicit ScriptedDevice(const RecordingWaiter* waiter = nullptr);

    // The clock reports are stamped with: the waiter of the link the device is reached through.
    // Until one is set, the real clock.
    void SetClock(Waiter* clock) { m_clock = clock; }

    ScriptedDevice& Then(Step step);
    ScriptedDevice& Then(const std::vector<Step>& steps);

    bool OnSetFeature(const uint8_t* report, size_t length) override;
    bool OnGetFeature(uint8_t* report, size_t length) override;

    std::vector<Record> Records() const;
    std::vector<std::string> Errors() const;
    int SetCount() const;  // every set offered, refused ones included
    int GetCount() const;
    int StepsLeft() const;  // repeats counted one by one

    // Reports and the waits around them in order, one entry each:
    //   "W 01 AA 55 00", "W! ...", "R", "R!", "wait 5" (Sleep 5 then Spin 5), "sleep n", "spin n".
    // Payloads drop trailing zero bytes beyond the 4-byte header. Needs a RecordingWaiter.
    std::vector<std::string> Timeline() const;

private:
    bool Take(bool isSet, const uint8_t* payload, size_t length, Step& step);
    void Note(bool isSet, bool ok, const uint8_t* payload, size_t length);

    const RecordingWaiter* m_waiter;
    Waiter* m_clock = nullptr;
    SteadyWaiter m_realClock;
    mutable std::mutex m_mutex;
    std::deque<Step> m_script;
    std::vector<Record> m_records;
    std::vector<std::string> m_errors;
    int m_setCount = 0;
    int m_getCount = 0;
};

std::string HexBytes(const std::vector<uint8_t>& bytes);

}  // namespace dorvel::sim
