#include "records/records_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dorvel {

std::string DefaultRecordsFolder() {
    std::string state;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/') {
        state = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') {
            const passwd* user = getpwuid(getuid());
            home = user != nullptr ? user->pw_dir : "/";
        }
        std::string base = home;
        while (!base.empty() && base.back() == '/') {
            base.pop_back();
        }
        state = base + "/.local/state";
    }
    return state + "/dorvel-isp";
}

std::string RecordsFolderProblem(const std::string& path) {
    const std::string folder = DefaultRecordsFolder();
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || path.substr(0, slash) != folder) {
        return {};
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        return {};  // the open says why
    }
    std::string why;
    if (S_ISLNK(info.st_mode)) {
        why = "it is a symbolic link";
    } else if (!S_ISDIR(info.st_mode)) {
        why = "it is not a folder";
    } else if (info.st_uid != ::geteuid()) {
        why = "it belongs to user " + std::to_string(info.st_uid) + ", not to this one (" +
              std::to_string(::geteuid()) + ")";
    } else if ((info.st_mode & 022) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        why = std::string("other users may write in it (mode ") + mode + ")";
    } else {
        return {};
    }
    return "The records folder " + folder + " is not safe to keep records in: " + why +
           ". Remove it (it is made anew, private to this user), or name the records file "
           "with --local or --db.";
}

}  // namespace dorvel
