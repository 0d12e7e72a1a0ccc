#pragma once

#include <cstdio>
#include <string>

#include "platform/file.h"

namespace dorvel::cli {

// Whether everything written to `stream` so far has reached the system: flushes it and checks its
// error flag. A report printed to a full disk or a closed pipe must not end the command with
// success.
bool FlushedWithoutError(std::FILE* stream);

// The command's exit code once its output has been flushed: a command that succeeded but whose
// stdout or stderr could not be written all fails (exit 2) with a message on stderr, as far as
// stderr still takes one. A failed command keeps its own code.
int WithOutputChecked(int exitCode);

}  // namespace dorvel::cli
