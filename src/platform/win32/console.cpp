#include "platform/console.h"

#include <io.h>
#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include "platform/win32/text16.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace dorvel {
namespace {

constexpr int kCtrlBreak = 21;  // SIGBREAK of the Windows C library

HANDLE StreamHandle(StandardStream stream) {
    return GetStdHandle(stream == StandardStream::kInput    ? STD_INPUT_HANDLE
                        : stream == StandardStream::kOutput ? STD_OUTPUT_HANDLE
                                                            : STD_ERROR_HANDLE);
}

}  // namespace

struct StopRequestWatch::State {
    std::function<void(int)> onRequest;
    std::mutex calls;  // one request at a time, as one watcher thread takes them on Linux
    std::atomic<bool> received{false};
};

namespace {

// Windows calls a console handler with no context of ours: the watch that lives is found here.
// This one pointer is the process's only such state, set and cleared by the watch itself.
std::atomic<StopRequestWatch::State*> g_activeWatch{nullptr};

// Runs on a thread Windows starts for each event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    StopRequestWatch::State* state = g_activeWatch.load();
    if (state == nullptr) {
        return FALSE;
    }
    const int signal = event == CTRL_C_EVENT       ? SIGINT
                       : event == CTRL_BREAK_EVENT ? kCtrlBreak
                                                   : SIGTERM;
    std::lock_guard lock(state->calls);
    state->received = true;
    state->onRequest(signal);
    return TRUE;
}

}  // namespace

bool IsTerminal(StandardStream stream) {
    DWORD mode = 0;
    return GetConsoleMode(StreamHandle(stream), &mode) != 0;
}

void PrepareConsole() {
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    HANDLE error = StreamHandle(StandardStream::kError);
    DWORD mode = 0;
    if (GetConsoleMode(error, &mode) != 0) {
        SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

bool ErrorStreamTakesSequences() {
    DWORD mode = 0;
    return GetConsoleMode(StreamHandle(StandardStream::kError), &mode) != 0 &&
           (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int ErrorStreamColumns() {
    constexpr int kUsualColumns = 80;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(StreamHandle(StandardStream::kError), &info) != 0) {
        return info.srWindow.Right - info.srWindow.Left + 1;
    }
    return kUsualColumns;
}

void WriteErrorNow(std::string_view text) {
    DWORD written = 0;
    WriteFile(StreamHandle(StandardStream::kError), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

void EndProcessNow(int exitCode) {
    ExitProcess(static_cast<UINT>(exitCode));
}

StopRequestWatch::StopRequestWatch(std::function<void(int signal)> onRequest)
    : m_state(std::make_unique<State>()) {
    m_state->onRequest = std::move(onRequest);
    g_activeWatch = m_state.get();
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

StopRequestWatch::~StopRequestWatch() {
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    g_activeWatch = nullptr;
    std::lock_guard lock(m_state->calls);  // a request being handled ends first
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(Narrow(wide[i]));
    }
    LocalFree(wide);
    return arguments;
}

const char* StopRequestName(int signal) {
    return signal == SIGINT ? "Ctrl-C" : signal == kCtrlBreak ? "Ctrl-Break" : "Console closed";
}

// The console reads a whole line in its own line mode; Ctrl-C ends that read with nothing.
std::optional<std::string> ReadTerminalLine() {
    std::string line;
    for (;;) {
        char c = 0;
        DWORD got = 0;
        const BOOL read = ReadFile(StreamHandle(StandardStream::kInput), &c, 1, &got, nullptr);
        const StopRequestWatch::State* state = g_activeWatch.load();
        if (state != nullptr && state->received.load()) {
            return std::nullopt;
        }
        if (read == 0 || got == 0 || c == '\n') {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return line;
        }
        line.push_back(c);
    }
}

}  // namespace dorvel
