#pragma once

#include <atomic>
#include <functional>

#include "cli/exit_codes.h"
#include "platform/console.h"

namespace dorvel::cli {

// Ctrl-C (SIGINT) and SIGTERM while the program command runs; on Windows Ctrl-C, Ctrl-Break and
// closing the console. The first one asks the session to stop, through `stop`, and says so in
// one line on stderr; the session then sends nothing more, ends its wait, and the command ends
// with 128 + the signal's number. A second one ends the process at once. The requests are taken
// on a thread of their own, so the session is stopped from ordinary code, not from a signal
// handler.
class StopOnSignals {
public:
    explicit StopOnSignals(std::function<void()> stop);
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

    int Received() const { return m_received.load(); }  // the first signal; 0 while none came
    int ExitCode() const { return ExitCodeForSignal(Received()); }
    // While no session runs (--repeat waiting for the next unit) a stop cuts nothing short, and
    // its line says so.
    void SetBetweenUnits(bool between) { m_betweenUnits.store(between); }

private:
    void OnRequest(int signal);

    std::function<void()> m_stop;
    std::atomic<int> m_received{0};
    std::atomic<bool> m_betweenUnits{false};
    StopRequestWatch m_watch;  // last: it goes first, before what its thread uses
};

}  // namespace dorvel::cli
