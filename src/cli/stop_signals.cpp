#include "cli/stop_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <array>

#include <cstdio>
#include <utility>

namespace dorvel::cli {
namespace {

const char* SignalName(int signal) {
    return signal == SIGINT ? "SIGINT" : "SIGTERM";
}

// Both ends of the stop notice, made once; -1 when no pipe could be made (nothing then waits on
// the notice, as before it existed).
const std::array<int, 2>& StopNotice() {
    static const std::array<int, 2> ends = [] {
        std::array<int, 2> made{-1, -1};
        if (::pipe2(made.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
            made = {-1, -1};
        }
        return made;
    }();
    return ends;
}

void DrainStopNotice() {
    char bytes[16];
    while (StopNotice()[0] >= 0 && ::read(StopNotice()[0], bytes, sizeof bytes) > 0) {
    }
}

}  // namespace

int StopNoticeFd() {
    return StopNotice()[0];
}

StopOnSignals::StopOnSignals(std::function<void()> stop) : m_stop(std::move(stop)) {
    DrainStopNotice();
    sigemptyset(&m_signals);
    sigaddset(&m_signals, SIGINT);
    sigaddset(&m_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &m_signals, &m_previousMask);
    m_watcher = std::thread([this] { Watch(); });
}

StopOnSignals::~StopOnSignals() {
    m_quit = true;
    pthread_kill(m_watcher.native_handle(), SIGTERM);  // wakes the watcher, which then ends
    m_watcher.join();
    // A signal that came after the command's end has nothing left to stop: it is dropped rather
    // than turned into a death by signal at the last moment.
    timespec now{};
    siginfo_t info{};
    while (sigtimedwait(&m_signals, &info, &now) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
    DrainStopNotice();
}

void StopOnSignals::Watch() {
    for (;;) {
        int signal = 0;
        if (sigwait(&m_signals, &signal) != 0 || m_quit.load()) {
            return;
        }
        if (m_received.load() != 0) {
            // The operator insists: no cleanup, no waiting. A terminal has echoed the second
            // Ctrl-C; the shell's prompt is to start a line of its own, not follow the echo.
            if (isatty(STDERR_FILENO) != 0 && ::write(STDERR_FILENO, "\n", 1) < 0) {
                // Nothing more can be said on a terminal that takes no more.
            }
            _exit(ExitCodeForSignal(m_received.load()));
        }
        m_received = signal;
        const char* lineStart = isatty(STDERR_FILENO) ? "\n" : "";  // after an open progress bar
        std::fprintf(stderr,
                     "%s%s received: stopping the session, the chip is not fully programmed "
                     "(again to quit at once).\n",
                     lineStart, SignalName(signal));
        std::fflush(stderr);
        m_stop();
        if (StopNotice()[1] >= 0 && ::write(StopNotice()[1], "!", 1) < 0) {
            // Full or closed: the notice is readable already, or nobody can wait on it.
        }
    }
}

}  // namespace dorvel::cli
