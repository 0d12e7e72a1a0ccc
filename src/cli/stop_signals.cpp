#include "cli/stop_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

namespace dorvel::cli {
namespace {

const char* SignalName(int signal) {
    return signal == SIGINT ? "SIGINT" : "SIGTERM";
}

}  // namespace

StopOnSignals::StopOnSignals(std::function<void()> stop) : m_stop(std::move(stop)) {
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
}

void StopOnSignals::Watch() {
    for (;;) {
        int signal = 0;
        if (sigwait(&m_signals, &signal) != 0 || m_quit.load()) {
            return;
        }
        if (m_received.load() != 0) {
            _exit(128 + m_received.load());  // the operator insists: no cleanup, no waiting
        }
        m_received = signal;
        const char* lineStart = isatty(STDERR_FILENO) ? "\n" : "";  // after an open progress bar
        std::fprintf(stderr,
                     "%s%s received: stopping the session, the chip is not fully programmed "
                     "(again to quit at once).\n",
                     lineStart, SignalName(signal));
        std::fflush(stderr);
        m_stop();
    }
}

}  // namespace dorvel::cli
