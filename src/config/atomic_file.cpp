#include "config/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "hid/unique_fd.h"

namespace dorvel {
namespace {

std::string ErrorText(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + std::strerror(error);
}

using FileDescriptor = UniqueFd;

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// The file that is really replaced: the target of a symbolic link, else the path itself.
std::string ResolveTarget(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                         &std::free);
        if (real) {
            return real.get();
        }
    }
    return path;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

ConfigResult FlushFolder(const std::string& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        return ConfigResult::Io(ErrorText("Cannot open the folder", folder, errno));
    }
    // Some file systems cannot flush a folder; the rename itself has been done then.
    if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP) {
        return ConfigResult::Io(ErrorText("Cannot flush the folder", folder, errno));
    }
    return ConfigResult::Ok();
}

}  // namespace

std::optional<std::string> ReadFileBytes(const std::string& path, size_t maxBytes) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<uint64_t>(info.st_size) > maxBytes) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<size_t>(got));
        if (bytes.size() > maxBytes) {
            return std::nullopt;
        }
    }
}

ConfigResult ReplaceFileAtomically(const std::string& path, std::string_view bytes,
                                   const BeforeRenameHook& beforeRename) {
    const std::string target = ResolveTarget(path);
    const std::string folder = FolderOf(target);
    const std::string name = target.substr(target.find_last_of('/') + 1);
    std::string temporary = folder + "/." + name + ".XXXXXX";
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        return ConfigResult::Io(ErrorText("Cannot create a file in", folder, errno));
    }
    struct stat info {};
    const bool existed = ::stat(target.c_str(), &info) == 0;
    const mode_t mode = existed ? (info.st_mode & 07777) : 0644;
    const auto abandon = [&](const char* what) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return ConfigResult::Io(ErrorText(what, target, error));
    };
    if (::fchmod(fd.get(), mode) != 0) {
        return abandon("Cannot set the permissions for");
    }
    // Root rewriting an operator's INI must leave it the operator's, or the next run without root
    // cannot move its counter. Another user cannot give a file away: the new file is then theirs,
    // as any editor's save would make it.
    if (existed && (info.st_uid != ::geteuid() || info.st_gid != ::getegid()) &&
        ::fchown(fd.get(), info.st_uid, info.st_gid) != 0 && ::geteuid() == 0) {
        return abandon("Cannot keep the owner of");
    }
    if (!WriteAll(fd.get(), bytes)) {
        return abandon("Cannot write");
    }
    if (::fsync(fd.get()) != 0) {
        return abandon("Cannot flush");
    }
    if (!fd.Close()) {
        return abandon("Cannot write");
    }
    if (beforeRename && !beforeRename(temporary)) {
        return ConfigResult::Io("Writing " + target + " was interrupted");
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        return abandon("Cannot replace");
    }
    return FlushFolder(folder);
}

}  // namespace dorvel
