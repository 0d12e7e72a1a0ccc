#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dorvel {

// The folder and any missing parents. An existing path succeeds exactly when it is a folder; an
// empty path fails.
bool EnsureFolder(const std::string& path);

// The parents of a file path; a path without a folder part fails.
bool EnsureParentFolders(const std::string& path);

// Sets the file's modification time to an MS-DOS date (high 16 bits) and time (low 16 bits) taken
// as local time; the access time stays. An invalid date (such as 0) changes nothing and fails.
bool SetFileTimesFromDos(const std::string& path, uint32_t dosDateTime);
bool SetFileTimesFromDos(int fd, uint32_t dosDateTime);

// Deletes the folder and everything in it. Symbolic links are removed, never followed, so nothing
// outside the folder is touched. A missing folder fails, which callers treat as nothing to do.
// There is no recycle bin here: a deletion that is not permanent deletes all the same.
bool DeleteFolder(const std::string& path, bool permanently);

// The private per-user temporary folder: $XDG_RUNTIME_DIR when it is the user's own folder,
// else <$TMPDIR or /tmp>/dorvel-isp-<uid>, created with mode 0700 and refused when it is a
// symbolic link or belongs to someone else (a shared folder with fixed names would let another
// user plant a link there). None, with the reason in error, when neither can be had.
std::optional<std::string> PrivateTempFolder(std::string* error = nullptr);

}  // namespace dorvel
