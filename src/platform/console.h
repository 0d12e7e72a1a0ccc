#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a terminal program needs of its system: the console, and the operator's requests to stop.
namespace dorvel {

enum class StandardStream { kInput = 0, kOutput = 1, kError = 2 };

bool IsTerminal(StandardStream stream);

// Readies the process's console once, at start: on Windows UTF-8 text and the terminal's escape
// sequences where the console has them; on Linux writes to a closed pipe or past the file size
// limit fail with an error instead of ending the program.
void PrepareConsole();

// Whether the error stream is a terminal that understands escape sequences (a line redrawn in
// place); false for a pipe, a file, a console without them, and a terminal that says it is dumb
// (TERM=dumb).
bool ErrorStreamTakesSequences();

// How many columns the terminal on the error stream shows; 80 when that cannot be told.
int ErrorStreamColumns();

// Writes straight to the error stream, past the C library's buffers (for the last words of a
// process that ends at once).
void WriteErrorNow(std::string_view text);

// Ends the process at once with exitCode: no cleanup, no waiting for anything.
[[noreturn]] void EndProcessNow(int exitCode);

// The operator's requests to stop: SIGINT and SIGTERM on Linux; Ctrl-C, Ctrl-Break and closing
// the console window on Windows. While a watch lives, each request calls onRequest with its
// signal number (SIGINT, SIGTERM, SIGBREAK) on a thread of the watch's own, never inside a signal
// handler; the default handling is back when it goes. One watch at a time.
class StopRequestWatch {
public:
    explicit StopRequestWatch(std::function<void(int signal)> onRequest);
    ~StopRequestWatch();
    StopRequestWatch(const StopRequestWatch&) = delete;
    StopRequestWatch& operator=(const StopRequestWatch&) = delete;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

// How a stop request is named to the operator ("SIGINT", "Ctrl-Break", ...).
const char* StopRequestName(int signal);

// The program's arguments as UTF-8, argv[0] first (Windows hands main the ANSI code page's).
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// One line typed on the terminal, without its line end; none once a stop request has come while
// a watch lives, so that Ctrl-C at a question ends the question too. Nothing typed after the
// line is taken from the terminal.
std::optional<std::string> ReadTerminalLine();

}  // namespace dorvel
