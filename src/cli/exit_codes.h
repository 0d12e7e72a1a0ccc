#pragma once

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

// Ends a command: a failure's message, when it has one, goes on stderr as one line; the exit code
// is the status's.
int Finish(const Status& status);

}  // namespace dorvel::cli
