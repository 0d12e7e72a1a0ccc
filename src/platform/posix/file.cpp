/*
 * Implements the file layer on POSIX with open, stat, pread, write and rename. Writing for the
 * user goes through OpenChecked, which looks at a name with lstat, opens with O_NOFOLLOW and
 * O_NONBLOCK, then checks the opened descriptor with fstat, so a link, FIFO, device or hard-linked
 * file is refused before anything is emptied. ReplaceFileContents resolves a link to its target,
 * writes a hidden temporary file beside it, flushes it, renames it over the target and then
 * flushes the folder. Reads likewise open without blocking and refuse what is not a regular file.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/dos_time.h"
#include "platform/not_a_file.h"
#include "platform/paths.h"

namespace dorvel {
namespace {

// Maps the S_IFMT bits of a stat mode to FileKind; character and block devices both count as
// kDevice, any type not listed as kOther.
FileKind KindOfMode(mode_t mode) {
    switch (mode & S_IFMT) {
        case S_IFREG:
            return FileKind::kRegular;
        case S_IFDIR:
            return FileKind::kFolder;
        case S_IFLNK:
            return FileKind::kLink;
        case S_IFIFO:
            return FileKind::kFifo;
        case S_IFCHR:
        case S_IFBLK:
            return FileKind::kDevice;
        case S_IFSOCK:
            return FileKind::kSocket;
        default:
            return FileKind::kOther;
    }
}

// Messages take the form "what path: reason", e.g. ("Cannot flush", "/a/b", EIO) gives "Cannot
// flush /a/b: " followed by the system's words for EIO.
std::string ErrorText(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + SystemErrorText(error);
}

// The file that is really replaced: the target of a symbolic link, else the path itself.
std::string ResolveTarget(const std::string& path) {
    struct stat info {};
    // realpath follows every link in the chain; when it fails (a link to nothing) the link path
    // itself is returned, and the later rename then replaces the link.
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                         &std::free);
        if (real) {
            return real.get();
        }
    }
    return path;
}

// Flushes the folder after a rename so that the new name survives a crash; empty text on success.
std::string FlushFolder(const std::string& folder) {
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.IsOpen()) {
        return ErrorText("Cannot open the folder", folder, errno);
    }
    // Some file systems cannot flush a folder; the rename itself has been done then.
    if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP) {
        return ErrorText("Cannot flush the folder", folder, errno);
    }
    return {};
}

// A link gets advice to name a new file or the real one; other kinds are named by FileKindText, so
// a FIFO at p gives "Will not write p: it is a FIFO, not a regular file."
std::string Refusal(const std::string& path, FileKind kind) {
    if (kind == FileKind::kLink) {
        return "Will not write " + path +
               ": it is a symbolic link; name a new file or the regular file itself.";
    }
    return "Will not write " + path + ": it is " + FileKindText(kind) + ", not a regular file.";
}

// Opens `path` for writing with `flags` added, refusing what is not a regular file of one name
// before anything is written. The descriptor, or -1 with the message.
int OpenChecked(const std::string& path, int flags, mode_t mode, std::string& error) {
    // Looked at before opening: opening a device or a FIFO can itself act (a FIFO's reader
    // wakes, a tape rewinds).
    struct stat before {};
    // A failing lstat, as for a name not there yet, is no refusal: O_CREAT below makes the file.
    if (::lstat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
        error = Refusal(path, KindOfMode(before.st_mode));
        return -1;
    }
    // O_NOFOLLOW and the check of what was opened close the window between the look and the
    // open; nothing is emptied before the check.
    const int fd =
        ::open(path.c_str(),
               O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags, mode);
    // ELOOP is what O_NOFOLLOW gives when the last component is a symbolic link, so it is worded
    // as that.
    if (fd < 0) {
        error = "Cannot write " + path + ": " +
                (errno == ELOOP ? std::string("it is a symbolic link") : SystemErrorText(errno));
        return -1;
    }
    struct stat opened {};
    // st_nlink above 1 means another name reaches the same content, which truncating would empty
    // too.
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_nlink > 1) {
        error = opened.st_nlink > 1 && S_ISREG(opened.st_mode)
                    ? "Will not write " + path +
                          ": the file has other names (hard links); name a new file."
                    : Refusal(path, KindOfMode(opened.st_mode));
        ::close(fd);
        return -1;
    }
    // O_NONBLOCK served only the open; it is cleared so that later writes through the stream are
    // ordinary blocking writes.
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        error = "Cannot write " + path + ": " + SystemErrorText(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// On failure the descriptor is closed here, so the caller owns nothing left over either way.
std::FILE* StreamOf(int fd, const char* mode, const std::string& path, std::string& error) {
    std::FILE* file = ::fdopen(fd, mode);
    if (file == nullptr) {
        error = "Cannot write " + path + ": " + SystemErrorText(errno);
        ::close(fd);
    }
    return file;
}

}  // namespace

bool CloseDescriptor(int fd) {
    return ::close(fd) == 0;
}

FileKind KindOf(const std::string& path, bool followLinks) {
    struct stat info {};
    // With followLinks a link is judged by what it leads to, and a link to nothing then reads as
    // kMissing.
    const int got = followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    return got == 0 ? KindOfMode(info.st_mode) : FileKind::kMissing;
}

std::string SystemErrorText(int error) {
    char buffer[256] = {};
    // The GNU strerror_r returns its text, which need not be in buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

// Device transfers on POSIX report errno values, so the words come from SystemErrorText.
std::string DeviceErrorText(int error) {
    return SystemErrorText(error);
}

UniqueFd OpenForReading(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat info {};
    if (!fd.IsOpen()) {
        return fd;
    }
    // errno is saved across Close, which may change it, so the caller sees the fstat error.
    if (::fstat(fd.get(), &info) != 0) {
        const int error = errno;
        fd.Close();
        errno = error;
    } else if (!S_ISREG(info.st_mode)) {
        fd.Close();
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    }
    return fd;
}

std::string UnreadableReason(const std::string& path) {
    struct stat info {};
    // stat follows links; only when it fails is lstat asked whether the name is a link to nothing
    // or a loop, to word the reason.
    if (::stat(path.c_str(), &info) != 0) {
        const int error = errno;
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            if (error == ENOENT) {
                return "it is a symbolic link to nothing (what it names does not exist)";
            }
            if (error == ELOOP) {
                return "it is a symbolic link that leads round in a loop";
            }
        }
        return SystemErrorText(error);
    }
    if (const FileKind kind = KindOfMode(info.st_mode); kind != FileKind::kRegular) {
        return NotAFileReason(kind);
    }
    // A real open catches what stat cannot show, such as missing read permission.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    return fd.IsOpen() ? std::string() : SystemErrorText(errno);
}

std::uint64_t FileLength(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(info.st_size);
}

// Loops because pread may return fewer bytes than asked: EINTR retries and 0 ends, so 100 bytes at
// offset 950 of a 1000-byte file return 50.
long ReadAt(int fd, std::uint8_t* target, std::size_t count, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got =
            ::pread(fd, target + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long>(done);
}

bool WriteAll(int fd, const void* bytes, std::size_t count) {
    const auto* next = static_cast<const std::uint8_t*>(bytes);
    while (count > 0) {
        const ssize_t written = ::write(fd, next, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 bytes would loop forever; ENOSPC gives the caller an errno to word.
        if (written <= 0) {
            if (written == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        next += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

// Like WriteAll but at an absolute offset, moved on by each partial pwrite; the descriptor's own
// position stays.
bool WriteAt(int fd, const void* bytes, std::size_t count, std::uint64_t offset) {
    const auto* next = static_cast<const std::uint8_t*>(bytes);
    while (count > 0) {
        const ssize_t written = ::pwrite(fd, next, count, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        next += written;
        offset += static_cast<std::uint64_t>(written);
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

bool SyncFile(int fd) {
    return ::fsync(fd) == 0;
}

std::optional<std::string> ReadFileBytes(const std::string& path, std::size_t maxBytes) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    // The fstat size refuses a large file before any read; the check inside the loop also stops a
    // file that grows while it is read.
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

std::string ReplaceFileContents(const std::string& path, std::string_view bytes,
                                const BeforeRenameHook& beforeRename) {
    const std::string target = ResolveTarget(path);
    const std::string folder = FolderOf(target);
    // The hidden name sits in the target's folder, e.g. /etc/a.ini gives /etc/.a.ini.XXXXXX; the
    // same folder keeps the rename on one file system.
    std::string temporary = folder + "/." + FileNameOf(target) + ".XXXXXX";
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        return ErrorText("Cannot create a file in", folder, errno);
    }
    struct stat info {};
    const bool existed = ::stat(target.c_str(), &info) == 0;
    // An existing file's permission bits, setuid, setgid and sticky too, carry over; a new file
    // gets 0644.
    const mode_t mode = existed ? (info.st_mode & 07777) : 0644;
    // Each failure after mkostemp goes through abandon, which saves errno before unlink can change
    // it and removes the temporary file.
    const auto abandon = [&](const char* what) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return ErrorText(what, target, error);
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
    if (!WriteAll(fd.get(), bytes.data(), bytes.size())) {
        return abandon("Cannot write");
    }
    if (::fsync(fd.get()) != 0) {
        return abandon("Cannot flush");
    }
    // Close can report a write error the file system deferred, so its failure counts as a failed
    // write.
    if (!fd.Close()) {
        return abandon("Cannot write");
    }
    if (beforeRename && !beforeRename(temporary)) {
        return "Writing " + target + " was interrupted";
    }
    // rename swaps the entry in one step; until here the old content is untouched.
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        return abandon("Cannot replace");
    }
    // A failed folder flush is reported though the new content is already in place.
    return FlushFolder(folder);
}

std::FILE* OpenOutputFile(const std::string& path, std::string& error) {
    const int fd = OpenChecked(path, 0, 0644, error);
    if (fd < 0) {
        return nullptr;
    }
    // Emptying waits until OpenChecked has checked the descriptor; O_TRUNC at open would empty a
    // file before the check.
    if (::ftruncate(fd, 0) != 0) {
        error = "Cannot write " + path + ": " + SystemErrorText(errno);
        ::close(fd);
        return nullptr;
    }
    return StreamOf(fd, "w", path, error);
}

std::FILE* OpenAppendFile(const std::string& path, std::string& error) {
    // O_APPEND puts every write at the end; mode 0600 applies only when the file is new.
    const int fd = OpenChecked(path, O_APPEND, 0600, error);
    return fd < 0 ? nullptr : StreamOf(fd, "a", path, error);
}

UniqueFd CreateTemporaryFile(const std::string& folder, const std::string& prefix,
                             std::string& path) {
    // mkostemp replaces the six X characters in place, so path ends holding the real name.
    path = folder + "/" + prefix + "XXXXXX";
    return UniqueFd(::mkostemp(path.data(), O_CLOEXEC));
}

std::FILE* OpenStream(const std::string& path, const char* mode) {
    // fopen on POSIX translates no bytes, so a "b" in mode changes nothing.
    return std::fopen(path.c_str(), mode);
}

std::FILE* OpenReadingStream(const std::string& path) {
    UniqueFd fd = OpenForReading(path);
    std::FILE* file = fd.IsOpen() ? ::fdopen(fd.get(), "rb") : nullptr;
    if (file != nullptr) {
        // Without Release, UniqueFd would close the descriptor the stream still uses.
        static_cast<void>(fd.Release());  // the stream closes it
    }
    return file;
}

std::uint64_t StreamFileLength(std::FILE* stream) {
    return FileLength(::fileno(stream));
}

std::int64_t StreamPosition(std::FILE* stream) {
    return static_cast<std::int64_t>(::ftello(stream));
}

bool SeekStream(std::FILE* stream, std::int64_t offset, int origin) {
    return ::fseeko(stream, static_cast<off_t>(offset), origin) == 0;
}

bool RemoveFile(const std::string& path) {
    // ENOENT counts as success: the file is gone either way.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool MoveOverFile(const std::string& from, const std::string& target) {
    return ::rename(from.c_str(), target.c_str()) == 0;
}

bool SetFileMode(int fd, unsigned mode) {
    return ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
}

bool MayReadAndWrite(const std::string& path) {
    return ::access(path.c_str(), R_OK | W_OK) == 0;
}

bool MayCreateIn(const std::string& folder) {
    // Making a name in a folder needs write and search permission on it.
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    // Any of the three execute bits counts.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111) != 0;
}

}  // namespace dorvel

namespace dorvel {

bool SetFileTimesFromDos(int fd, std::uint32_t dosDateTime) {
    const std::optional<std::time_t> seconds = DosToLocalTime(dosDateTime);
    if (!seconds) {
        return false;
    }
    // times[0] is the access time, left as it was by UTIME_OMIT; times[1] is the modification
    // time, whose nanoseconds stay 0.
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = *seconds;
    return ::futimens(fd, times) == 0;
}

bool SetFileTimesFromDos(const std::string& path, std::uint32_t dosDateTime) {
    // O_NOFOLLOW makes the open fail on a symbolic link, so what a link leads to never gets its
    // time changed.
    const UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    return fd.IsOpen() && SetFileTimesFromDos(fd.get(), dosDateTime);
}

}  // namespace dorvel
