#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace dorvel {

// The folder and any missing parents, new ones with mode (where the system has modes). An existing
// path succeeds exactly when it is a folder; an empty path fails.
bool EnsureFolder(const std::string& path, unsigned mode = 0755);

// The parents of a file path; a path without a folder part fails.
bool EnsureParentFolders(const std::string& path);

// Deletes the folder and everything in it. Symbolic links (and Windows junctions) are removed,
// never followed, so nothing outside the folder is touched. A missing folder fails, which callers
// treat as nothing to do. There is no recycle bin here: a deletion that is not permanent deletes
// all the same.
bool DeleteFolder(const std::string& path, bool permanently);

// The names in a folder, "." and ".." left out; none when it cannot be listed.
std::optional<std::vector<std::string>> FolderEntries(const std::string& path);

// The private per-user temporary folder. Linux: $XDG_RUNTIME_DIR when it is the user's own
// folder, else <$TMPDIR or /tmp>/dorvel-isp-<uid>, created with mode 0700 and refused when it is a
// symbolic link or belongs to someone else (a shared folder with fixed names would let another
// user plant a link there). Windows: the user's own temporary folder. None, with the reason in
// error, when none can be had.
std::optional<std::string> PrivateTempFolder(std::string* error = nullptr);

// A new, empty folder of a unique name below the system's temporary folder, starting with prefix,
// only its owner may enter; none when it cannot be made.
std::optional<std::string> CreateTemporaryFolder(const std::string& prefix);

// Creates the file root/parts[0]/.../parts[n-1] for writing, creating the folders between and
// replacing a file of that name: every step below root must be a real folder (a symbolic link or
// junction planted there would lead outside root) and the file is created new, never opened
// through a link. No descriptor, with the reason in error, when refused.
UniqueFd CreateFileBelow(const std::string& root, const std::vector<std::string>& parts,
                         std::string& error);

// Removes root/parts... made by CreateFileBelow (a file that could not be completed).
void RemoveFileBelow(const std::string& root, const std::vector<std::string>& parts);

// Why a folder that should be this user's own is not safe to keep files in ("it is a symbolic
// link", "it belongs to user 0, not to this one (1000)", "other users may write in it (mode
// 0777)"); empty when it is sound or missing.
std::string OwnFolderProblem(const std::string& folder);

}  // namespace dorvel
