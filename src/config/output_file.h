#pragma once

#include <cstdio>
#include <string>

namespace dorvel {

// Opens a file the programs write for the user (a report trace): a new file, or an existing
// regular file of one name, emptied. A symbolic link, a FIFO, a device, a folder or a file with
// other names (hard links) is refused before anything is written, so that a name planted by
// someone else never makes us truncate or fill what it leads to. Null, with a message that names
// the path and the cause, when refused or when the system says no.
std::FILE* OpenOutputFile(const std::string& path, std::string& error);

// The same checks for a file that grows (a log): a new file only its owner may read, or the
// existing regular file, written at its end.
std::FILE* OpenAppendFile(const std::string& path, std::string& error);

// What kind of file a stat mode is, for messages: "a FIFO", "a folder", ...
const char* FileKindText(unsigned mode);

}  // namespace dorvel
