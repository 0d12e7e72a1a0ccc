#include "cli/stop_signals.h"

#include <cstdio>
#include <string>
#include <utility>

namespace dorvel::cli {

StopOnSignals::StopOnSignals(std::function<void()> stop)
    : m_stop(std::move(stop)), m_watch([this](int signal) { OnRequest(signal); }) {}

void StopOnSignals::OnRequest(int signal) {
    if (m_received.load() != 0) {
        // The operator insists: no cleanup, no waiting. A terminal has echoed the second Ctrl-C;
        // the shell's prompt is to start a line of its own, not follow the echo.
        if (IsTerminal(StandardStream::kError)) {
            WriteErrorNow("\n");
        }
        EndProcessNow(ExitCodeForSignal(m_received.load()));
    }
    m_received = signal;
    // After an open progress bar, the line starts on a line of its own.
    const char* lineStart = IsTerminal(StandardStream::kError) ? "\n" : "";
    const char* what = m_betweenUnits.load()
                           ? "ending the run"
                           : "stopping the session, the chip is not fully programmed";
    std::fprintf(stderr, "%s%s received: %s (again to quit at once).\n", lineStart,
                 StopRequestName(signal), what);
    std::fflush(stderr);
    m_stop();
}

}  // namespace dorvel::cli
