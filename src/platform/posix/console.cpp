#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace dorvel {
namespace {

// Both ends of the stop notice, made once for the process (a pipe is what poll can wait on
// beside the terminal); -1 when none could be made: nothing then waits on the notice.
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

struct StopRequestWatch::State {
    std::function<void(int)> onRequest;
    sigset_t signals{};
    sigset_t previousMask{};
    std::atomic<bool> quit{false};
    std::thread watcher;

    void Watch() {
        for (;;) {
            int signal = 0;
            if (sigwait(&signals, &signal) != 0 || quit.load()) {
                return;
            }
            onRequest(signal);
            if (StopNotice()[1] >= 0 && ::write(StopNotice()[1], "!", 1) < 0) {
                // Full or closed: the notice is readable already, or nobody can wait on it.
            }
        }
    }
};

bool IsTerminal(StandardStream stream) {
    return ::isatty(static_cast<int>(stream)) != 0;
}

void PrepareConsole() {
    // A reader that goes away (`| head -1`) must not kill a gang between an erase and its program
    // blocks, nor a full disk a unit's record: the writes fail instead, and are reported.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

bool ErrorStreamTakesSequences() {
    const char* term = std::getenv("TERM");
    return IsTerminal(StandardStream::kError) &&
           (term == nullptr || std::string_view(term) != "dumb");
}

int ErrorStreamColumns() {
    constexpr int kUsualColumns = 80;
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return kUsualColumns;
}

void WriteErrorNow(std::string_view text) {
    if (::write(STDERR_FILENO, text.data(), text.size()) < 0) {
        // Nothing more can be said on a stream that takes no more.
    }
}

void EndProcessNow(int exitCode) {
    ::_exit(exitCode);
}

// Both signals are blocked in this thread and in every thread started after it, and taken by the
// watcher with sigwait.
StopRequestWatch::StopRequestWatch(std::function<void(int signal)> onRequest)
    : m_state(std::make_unique<State>()) {
    m_state->onRequest = std::move(onRequest);
    DrainStopNotice();
    sigemptyset(&m_state->signals);
    sigaddset(&m_state->signals, SIGINT);
    sigaddset(&m_state->signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &m_state->signals, &m_state->previousMask);
    m_state->watcher = std::thread([state = m_state.get()] { state->Watch(); });
}

StopRequestWatch::~StopRequestWatch() {
    m_state->quit = true;
    pthread_kill(m_state->watcher.native_handle(), SIGTERM);  // wakes the watcher, which then ends
    m_state->watcher.join();
    // A signal that came after the command's end has nothing left to stop: it is dropped rather
    // than turned into a death by signal at the last moment.
    timespec now{};
    siginfo_t info{};
    while (sigtimedwait(&m_state->signals, &info, &now) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &m_state->previousMask, nullptr);
    DrainStopNotice();
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

const char* StopRequestName(int signal) {
    return signal == SIGINT ? "SIGINT" : "SIGTERM";
}

std::optional<std::string> ReadTerminalLine() {
    std::string line;
    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {StopNotice()[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return line;
        }
        if (fds[1].revents != 0) {
            return std::nullopt;
        }
        char c = 0;
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || c == '\n') {
            return line;
        }
        line.push_back(c);
    }
}

}  // namespace dorvel
