#pragma once

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

#include "cli/exit_codes.h"

namespace dorvel::cli {

// Ctrl-C (SIGINT) and SIGTERM while the program command runs. The first one asks the session to
// stop, through `stop`, and says so in one line on stderr; the session then sends nothing more,
// ends its wait, and the command ends with 128 + the signal's number. A second one ends the
// process at once. The signals are taken by a thread of their own, so the session is stopped
// from ordinary code, not from a signal handler.
class StopOnSignals {
public:
    // Blocks both signals in this thread and in every thread started after it.
    explicit StopOnSignals(std::function<void()> stop);
    ~StopOnSignals();  // gives the signals back to their default handling
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

    int Received() const { return m_received.load(); }  // the first signal; 0 while none came
    int ExitCode() const { return ExitCodeForSignal(Received()); }

private:
    void Watch();

    std::function<void()> m_stop;
    sigset_t m_signals{};
    sigset_t m_previousMask{};
    std::atomic<int> m_received{0};
    std::atomic<bool> m_quit{false};
    std::thread m_watcher;
};

// Readable from the first stop signal a StopOnSignals took until that StopOnSignals ends: a wait
// of the command's own, such as a question on the terminal, polls it to end with the session
// rather than keep the operator waiting after "stopping the session".
int StopNoticeFd();

}  // namespace dorvel::cli
