/*
 * Maps a Status kind to the command line's exit code, and an exit code to the word that JSON
 * documents carry in their "error" key; it also prints error lines. Finish ties these together: it
 * prints a failure's message once and returns the code, which JsonDocument turns back into a word
 * through ErrorWordFor.
 */
#include "cli/exit_codes.h"

#include <cstdio>

namespace dorvel::cli {

namespace {

struct ErrorWord {
    int exitCode;
    const char* word;
};

constexpr ErrorWord kErrorWords[] = {
    {kExitSessionFailed, "session-failed"},
    {kExitBadInput, "bad-input"},
    {kExitDeviceNotFound, "no-device"},
    {kExitRecordsUnavailable, "records-unavailable"},
};

// The first code a stop by a signal ends with.
constexpr int kFirstSignalExit = 128;

}  // namespace

int ExitCodeFor(StatusKind kind) {
    switch (kind) {
        case StatusKind::kOk:
            return kExitSuccess;
        case StatusKind::kSessionFailed:
            return kExitSessionFailed;
        case StatusKind::kNoDevice:
            return kExitDeviceNotFound;
        case StatusKind::kUnavailable:
            return kExitRecordsUnavailable;
        case StatusKind::kFailed:
        case StatusKind::kBadInput:
        case StatusKind::kNotFound:
        case StatusKind::kIo:
        case StatusKind::kFormat:
            // Every kind the user can fix falls through to the bad-input code.
            break;
    }
    return kExitBadInput;
}

int ExitCodeFor(const Status& status) {
    return ExitCodeFor(status.kind());
}

int ExitCodeForSignal(int signal) {
    return kFirstSignalExit + signal;
}

const char* ErrorWordFor(int exitCode) {
    if (exitCode == kExitSuccess) {
        return nullptr;
    }
    for (const ErrorWord& entry : kErrorWords) {
        if (entry.exitCode == exitCode) {
            return entry.word;
        }
    }
    // Codes that are not in the table and are above 128 read as a stop by a signal: 130 for signal
    // 2 gives "stopped". Exactly 128 and any other unlisted code give "failed".
    return exitCode > kFirstSignalExit ? "stopped" : "failed";
}

void PrintError(const std::string& message) {
    if (!message.empty()) {
        std::fprintf(stderr, "%s%s\n", kErrorPrefix, message.c_str());
    }
}

int Finish(const Status& status) {
    if (!status) {
        PrintError(status.message());
    }
    return ExitCodeFor(status);
}

}  // namespace dorvel::cli
