#pragma once

#include <string>

#include "image/status.h"

namespace dorvel::cli {

// The command line's exit codes, as the README lists them.
enum ExitCode : int {
    kExitSuccess = 0,
    kExitSessionFailed = 1,
    kExitBadInput = 2,
    kExitDeviceNotFound = 3,
    kExitRecordsUnavailable = 4,  // records or serials unavailable
};

// The one place a kind of failure becomes an exit code: a file, setting or value the user can
// fix is bad input; records that cannot be used, no device and a failed session have codes of
// their own so that a script can tell them apart.
int ExitCodeFor(StatusKind kind);
int ExitCodeFor(const Status& status);

// A command stopped by a signal ends with 128 + its number, as a shell reports a death by it.
int ExitCodeForSignal(int signal);

// The word a JSON document's "error" key holds for an exit code, so that a script can branch on
// it without parsing a sentence; null for success. One table, listed in docs/json/README.md.
const char* ErrorWordFor(int exitCode);

// Every error line starts so, whichever command printed it.
inline constexpr const char* kErrorPrefix = "dorvel-isp-cli: error: ";

// Prints one error line on stderr with the prefix; nothing for an empty message.
void PrintError(const std::string& message);

// Ends a command: a failure's message, when it has one, goes on stderr as one line; the exit code
// is the status's.
int Finish(const Status& status);

}  // namespace dorvel::cli
