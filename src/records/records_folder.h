#pragma once

#include <string>

namespace dorvel {

// The folder of the station's own records file: $XDG_STATE_HOME/dorvel-isp, or
// ~/.local/state/dorvel-isp when XDG_STATE_HOME is not set. Not made here.
std::string DefaultRecordsFolder();

// Empty when `path` is not in the default records folder, or when that folder is the user's
// own: a real folder (not a symbolic link), owned by the user, that no other user may write.
// Else why the records must not be kept there: a folder made beforehand by someone else could
// swap the records file for a link, or read and change the records.
std::string RecordsFolderProblem(const std::string& path);

}  // namespace dorvel
