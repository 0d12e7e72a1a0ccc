/*
 * POSIX file-system helpers for settings folders. The module creates folders and their parents,
 * deletes a folder tree without following symbolic links, stamps modification times from MS-DOS
 * date/time values, and finds a per-user private temporary folder. Deletion works through
 * directory descriptors and openat/unlinkat, relative to a folder already opened. That keeps a
 * link swapped in by name from being followed.
 */
#include "config/folder_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "hid/unique_fd.h"

namespace dorvel {
namespace {

// Deeper trees are not settings folders; refusing them bounds the recursion.
constexpr int kDeleteDepthLimit = 256;

bool RemoveContents(int dirFd, int depth) {
    if (depth > kDeleteDepthLimit) {
        return false;
    }
    // fdopendir takes ownership of the descriptor it gets and closedir closes it. A duplicate is
    // handed over, so dirFd stays open for the fstatat, openat and unlinkat calls below.
    UniqueFd listFd(::dup(dirFd));
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(
        listFd.IsOpen() ? ::fdopendir(listFd.get()) : nullptr, &::closedir);
    if (dir == nullptr) {
        return false;
    }
    (void)listFd.Release();  // the directory stream closes it
    bool ok = true;
    while (const dirent* entry = ::readdir(dir.get())) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            continue;
        }
        struct stat info {};
        // AT_SYMLINK_NOFOLLOW makes a link report as a link, so it goes to the unlink branch and
        // its target is never entered.
        if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            // O_NOFOLLOW makes the open fail if the folder was replaced by a link after the stat;
            // that entry then counts as a failure.
            UniqueFd child(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            const bool emptied = child.IsOpen() && RemoveContents(child.get(), depth + 1);
            child.Close();  // before the folder goes
            // ok keeps any earlier failure while the loop goes on with the remaining entries; a
            // folder is removed only when it was emptied.
            ok = emptied && ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0 && ok;
        } else {
            ok = ::unlinkat(dirFd, name, 0) == 0 && ok;
        }
    }
    return ok;
}

bool DosToTime(uint32_t dosDateTime, struct timespec& out) {
    // DOS date bits hold the day (low 5), the month (next 4) and the years since 1980 (top 7).
    // Time bits hold the seconds halved (low 5), the minutes (next 6) and the hours (top 5).
    // Example: time 0x0841 gives 1 h, 2 min and 1×2 = 2 s.
    const uint32_t date = dosDateTime >> 16U;
    const uint32_t time = dosDateTime & 0xFFFFU;
    struct tm parts {};
    parts.tm_mday = static_cast<int>(date & 0x1FU);
    parts.tm_mon = static_cast<int>((date >> 5U) & 0x0FU) - 1;
    // tm_year counts from 1900, so 80 is added to the years since 1980.
    parts.tm_year = static_cast<int>(date >> 9U) + 80;
    parts.tm_sec = static_cast<int>(time & 0x1FU) * 2;
    parts.tm_min = static_cast<int>((time >> 5U) & 0x3FU);
    parts.tm_hour = static_cast<int>(time >> 11U);
    // -1 lets mktime decide daylight saving time for the local time.
    parts.tm_isdst = -1;
    if (parts.tm_mday < 1 || parts.tm_mon < 0 || parts.tm_mon > 11 || parts.tm_hour > 23 ||
        parts.tm_min > 59 || parts.tm_sec > 59) {
        return false;
    }
    const int day = parts.tm_mday;
    const time_t seconds = ::mktime(&parts);
    // mktime normalises out-of-range days. Day 31 with tm_mon 3 (April) rolls over to May 1, so
    // the changed tm_mday shows the date was invalid.
    if (seconds == static_cast<time_t>(-1) || parts.tm_mday != day) {
        return false;  // no such day in that month
    }
    out.tv_sec = seconds;
    out.tv_nsec = 0;
    return true;
}

bool IsPrivateFolder(const std::string& path) {
    struct stat info {};
    // lstat makes a symbolic link fail the folder test. The mask requires that no group or other
    // permission bits are set.
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace

bool EnsureFolder(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    struct stat info {};
    // stat follows links, so a link to a folder counts as an existing folder.
    if (::stat(path.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode);
    }
    const size_t slash = path.find_last_of('/');
    // slash > 0 keeps a path such as "/x" from recursing on an empty parent, which would fail.
    if (slash != std::string::npos && slash > 0 && !EnsureFolder(path.substr(0, slash))) {
        return false;
    }
    // EEXIST means the folder appeared between the stat and the mkdir; the recursive call checks
    // that it really is a folder.
    return ::mkdir(path.c_str(), 0755) == 0 || (errno == EEXIST && EnsureFolder(path));
}

bool EnsureParentFolders(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return false;
    }
    // A file directly under "/" has the root as its parent, which always exists.
    return slash == 0 || EnsureFolder(path.substr(0, slash));
}

bool SetFileTimesFromDos(int fd, uint32_t dosDateTime) {
    struct timespec times[2] = {};
    if (!DosToTime(dosDateTime, times[1])) {
        return false;
    }
    // times[0] is the access time, which UTIME_OMIT leaves unchanged; times[1] is the modification
    // time.
    times[0].tv_nsec = UTIME_OMIT;
    return ::futimens(fd, times) == 0;
}

bool SetFileTimesFromDos(const std::string& path, uint32_t dosDateTime) {
    // O_NOFOLLOW refuses a path whose last component is a symbolic link.
    const UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    return fd.IsOpen() && SetFileTimesFromDos(fd.get(), dosDateTime);
}

bool DeleteFolder(const std::string& path, bool /*permanently*/) {
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0) {
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        return ::unlink(path.c_str()) == 0;  // a link in the folder's place goes, its target stays
    }
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.IsOpen()) {
        return false;
    }
    const bool emptied = RemoveContents(fd.get(), 0);
    // The descriptor is closed before rmdir, so the folder is no longer held open when it is
    // removed.
    fd.Close();  // before the folder goes
    return emptied && ::rmdir(path.c_str()) == 0;
}

std::optional<std::string> PrivateTempFolder(std::string* error) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Only an absolute XDG_RUNTIME_DIR is taken, and only when it is a private folder of this
    // user.
    if (runtime != nullptr && runtime[0] == '/' && IsPrivateFolder(runtime)) {
        return std::string(runtime);
    }
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    const std::string folder = base + "/dorvel-isp-" + std::to_string(::geteuid());
    // An existing folder is accepted here, but the privacy check that follows rejects a link or a
    // folder with another owner.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error != nullptr) {
            *error = "Cannot create " + folder + ": " + std::strerror(errno);
        }
        return std::nullopt;
    }
    if (!IsPrivateFolder(folder)) {
        if (error != nullptr) {
            *error = folder + " is not a private folder of this user";
        }
        return std::nullopt;
    }
    return folder;
}

}  // namespace dorvel
