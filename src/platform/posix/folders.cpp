/*
 * Creates, lists and deletes folders on POSIX systems, and finds or makes a temporary folder
 * private to this user. DeleteFolder opens the folder and passes its descriptor to RemoveContents.
 * RemoveContents works on each entry relative to that descriptor without following symbolic links,
 * so a link found inside is removed as an entry and never entered. CreateFileBelow uses
 * OpenFolderBelow to walk down one openat at a time, then replaces any entry already there with a
 * fresh exclusive create. IsPrivateFolder and OwnFolderProblem check a folder's owner and
 * permission bits before it is relied on.
 */
#include "platform/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/file.h"
#include "platform/paths.h"

namespace dorvel {
namespace {

// Deeper trees are not settings folders; refusing them bounds the recursion.
constexpr int kDeleteDepthLimit = 256;

// Empties the folder open at dirFd depth first and returns false if any entry stayed. It carries
// on after a failure so that as much as possible is removed. depth counts levels below the folder
// that DeleteFolder opened, starting at 0; a subtree deeper than kDeleteDepthLimit is left in
// place and reported as false.
bool RemoveContents(int dirFd, int depth) {
    if (depth > kDeleteDepthLimit) {
        return false;
    }
    // fdopendir takes over the descriptor it is given and closedir closes it, so the stream gets a
    // duplicate. dirFd stays open for the fstatat, openat and unlinkat calls below, and for the
    // caller.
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
        // With AT_SYMLINK_NOFOLLOW a link to a folder is not S_ISDIR, so it is unlinked by the
        // else branch and its target stays.
        if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            // O_NOFOLLOW and O_DIRECTORY make the open fail if a link or file replaced the folder
            // after fstatat; emptied is then false and the folder is kept.
            UniqueFd child(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            const bool emptied = child.IsOpen() && RemoveContents(child.get(), depth + 1);
            child.Close();  // before the folder goes
            // ok comes last so that unlinkat still runs for this entry when an earlier entry
            // failed.
            ok = emptied && ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0 && ok;
        } else {
            ok = ::unlinkat(dirFd, name, 0) == 0 && ok;
        }
    }
    return ok;
}

// True only for a real folder (lstat, so a link is refused) owned by the effective user with no
// group or other bits; 0700 passes, and 0750 fails because 0750 & 077 is 050.
bool IsPrivateFolder(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// Walks down from root through the folders, creating the missing ones, refusing anything that
// is not a real folder (a symbolic link planted there would lead outside).
UniqueFd OpenFolderBelow(const std::string& root, const std::vector<std::string>& folders) {
    // Links are followed only for root itself; each folder below is opened with O_NOFOLLOW.
    UniqueFd current(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const std::string& name : folders) {
        // A failed open, of root or of the previous step, ends the walk and returns the closed
        // descriptor.
        if (!current.IsOpen()) {
            return current;
        }
        // EEXIST is accepted here; whether the entry is really a folder is decided by the openat
        // below, which fails for a file or a link.
        if (::mkdirat(current.get(), name.c_str(), 0755) != 0 && errno != EEXIST) {
            return UniqueFd();
        }
        // The openat uses the old descriptor before the move assignment closes it.
        current = UniqueFd(
            ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return current;
}

}  // namespace

// Creates path and any missing ancestors and returns true once path is a folder. stat follows
// links, so a link to a folder counts. Example "a/b/c" with only "a" present: the stat fails, the
// call recurses on "a/b", which recurses on "a" (it exists), makes "a/b", then makes "a/b/c". The
// slash > 0 test stops at a leading "/". A name with no slash is made relative to the working
// folder.
bool EnsureFolder(const std::string& path, unsigned mode) {
    if (path.empty()) {
        return false;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode);
    }
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !EnsureFolder(path.substr(0, slash), mode)) {
        return false;
    }
    // EEXIST covers another process that created the entry between stat and mkdir; the retry's
    // stat then decides whether that entry is a folder.
    return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 ||
           (errno == EEXIST && EnsureFolder(path, mode));
}

// False for a bare name with no slash. For "/x" the slash is at 0 and the root needs no creating.
// Otherwise the parent is made with EnsureFolder's default mode.
bool EnsureParentFolders(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return false;
    }
    return slash == 0 || EnsureFolder(path.substr(0, slash));
}

// The permanently flag is ignored here: everything is removed outright. lstat lets a link standing
// in the folder's place be told apart.
bool DeleteFolder(const std::string& path, bool /*permanently*/) {
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0) {
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        return ::unlink(path.c_str()) == 0;  // a link in the folder's place goes, its target stays
    }
    // O_NOFOLLOW refuses a link swapped in after the lstat.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.IsOpen()) {
        return false;
    }
    const bool emptied = RemoveContents(fd.get(), 0);
    fd.Close();  // before the folder goes
    // The folder itself goes only when every entry below it went.
    return emptied && ::rmdir(path.c_str()) == 0;
}

// Lists the entry names other than "." and ".." in readdir order, unsorted. An empty folder gives
// an empty vector, and a folder that cannot be opened gives nullopt.
std::optional<std::vector<std::string>> FolderEntries(const std::string& path) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), &::closedir);
    if (dir == nullptr) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    return names;
}

// Uses XDG_RUNTIME_DIR when it is absolute and passes IsPrivateFolder. Otherwise it uses
// dorvel-isp-<euid> under TMPDIR when that is absolute, else under /tmp; euid 1000 gives
// /tmp/dorvel-isp-1000.
std::optional<std::string> PrivateTempFolder(std::string* error) {
    const std::optional<std::string> runtime = EnvironmentValue("XDG_RUNTIME_DIR");
    if (runtime && IsAbsolutePath(*runtime) && IsPrivateFolder(*runtime)) {
        return runtime;
    }
    const std::optional<std::string> tmp = EnvironmentValue("TMPDIR");
    const std::string base = tmp && IsAbsolutePath(*tmp) ? *tmp : "/tmp";
    const std::string folder = base + "/dorvel-isp-" + std::to_string(::geteuid());
    // EEXIST is accepted because an earlier run leaves the folder behind; the check below then
    // refuses one that another user made first or that is a link.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error != nullptr) {
            *error = "Cannot create " + folder + ": " + SystemErrorText(errno);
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

// mkdtemp replaces the trailing XXXXXX of pattern in place and creates the folder. The result is
// nullopt when no temporary folder is known or creation fails.
std::optional<std::string> CreateTemporaryFolder(const std::string& prefix) {
    std::error_code error;
    std::string pattern =
        (std::filesystem::temp_directory_path(error) / (prefix + "XXXXXX")).string();
    if (error || ::mkdtemp(pattern.data()) == nullptr) {
        return std::nullopt;
    }
    return pattern;
}

// parts are the path components below root, and the last one is the file name; error receives the
// message when the result is not open.
UniqueFd CreateFileBelow(const std::string& root, const std::vector<std::string>& parts,
                         std::string& error) {
    const std::vector<std::string> folders(parts.begin(), parts.end() - 1);
    const UniqueFd folderFd = OpenFolderBelow(root, folders);
    if (!folderFd.IsOpen()) {
        error = "its folder cannot be created below the unpack folder";
        return UniqueFd();
    }
    const char* fileName = parts.back().c_str();
    // Removing an entry already there, together with O_EXCL and O_NOFOLLOW below, means the open
    // never writes through a link or into an old file left there. ENOENT just means nothing was
    // there.
    if (::unlinkat(folderFd.get(), fileName, 0) != 0 && errno != ENOENT) {
        error = SystemErrorText(errno);
        return UniqueFd();
    }
    UniqueFd file(::openat(folderFd.get(), fileName,
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.IsOpen()) {
        error = SystemErrorText(errno);
    }
    return file;
}

// Joins the parts below root with "/" and unlinks the result; nothing is reported.
void RemoveFileBelow(const std::string& root, const std::vector<std::string>& parts) {
    std::string path = root;
    for (const std::string& part : parts) {
        path += "/" + part;
    }
    ::unlink(path.c_str());
}

// Returns the reason the folder cannot be used, or an empty string when it is fine or cannot be
// examined.
std::string OwnFolderProblem(const std::string& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        return {};  // the open says why
    }
    if (S_ISLNK(info.st_mode)) {
        return "it is a symbolic link";
    }
    if (!S_ISDIR(info.st_mode)) {
        return "it is not a folder";
    }
    if (info.st_uid != ::geteuid()) {
        return "it belongs to user " + std::to_string(info.st_uid) + ", not to this one (" +
               std::to_string(::geteuid()) + ")";
    }
    // A group or other write bit is a problem; for example mode 0775 is reported as "0775".
    if ((info.st_mode & 022) != 0) {
        char mode[8];
        // 07777 keeps the set-id and sticky bits, so a sticky world-writable folder shows as
        // 01777.
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        return std::string("other users may write in it (mode ") + mode + ")";
    }
    return {};
}

}  // namespace dorvel
