/*
 * Names the default records folder and, only for a path directly inside it, turns
 * OwnFolderProblem's reason into a message.
 */
#include "records/records_folder.h"

#include "platform/folders.h"
#include "platform/paths.h"

namespace dorvel {

std::string DefaultRecordsFolder() {
    return UserStateFolder() + "/dorvel-isp";
}

std::string RecordsFolderProblem(const std::string& path) {
    const std::string folder = DefaultRecordsFolder();
    const size_t slash = LastSeparator(path);
    // A file in a subfolder of it, or a bare name with no separator, is not checked.
    if (slash == std::string::npos || path.substr(0, slash) != folder) {
        return {};
    }
    const std::string why = OwnFolderProblem(folder);
    if (why.empty()) {
        return {};
    }
    return "The records folder " + folder + " is not safe to keep records in: " + why +
           ". Remove it (it is made anew, private to this user), or name the records file "
           "with --local or --db.";
}

}  // namespace dorvel
