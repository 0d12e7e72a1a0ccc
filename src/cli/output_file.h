#pragma once

#include <cstdio>
#include <string>

namespace dorvel::cli {

// Opens a file the command line writes for the user (a report trace): a new file, or an existing
// regular file of one name, emptied. A symbolic link, a FIFO, a device, a folder or a file with
// other names (hard links) is refused before anything is written, so that a name planted by
// someone else never makes us truncate or fill what it leads to. Null, with a message that names
// the path and the cause, when refused or when the system says no.
std::FILE* OpenOutputFile(const std::string& path, std::string& error);

// What kind of file a stat mode is, for messages: "a FIFO", "a folder", ...
const char* FileKindText(unsigned mode);

// Whether everything written to `stream` so far has reached the system: flushes it and checks its
// error flag. A report printed to a full disk or a closed pipe must not end the command with
// success.
bool FlushedWithoutError(std::FILE* stream);

// The command's exit code once its output has been flushed: a command that succeeded but whose
// stdout or stderr could not be written all fails (exit 2) with a message on stderr, as far as
// stderr still takes one. A failed command keeps its own code.
int WithOutputChecked(int exitCode);

}  // namespace dorvel::cli
