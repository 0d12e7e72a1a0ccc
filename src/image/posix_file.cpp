/*
 * Thin POSIX helpers for the image code. One opens only regular files, without blocking, and
 * another explains in words why a path cannot be read. Reads and writes are positioned or
 * complete, and both retry when a signal interrupts them.
 */
#include "image/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dorvel {

UniqueFd OpenForReading(const std::string& path) {
    // O_NONBLOCK keeps the open call from waiting on a FIFO; the descriptor is closed below unless
    // it is a regular file.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat info {};
    if (!fd.IsOpen()) {
        return fd;
    }
    if (::fstat(fd.get(), &info) != 0) {
        // errno is saved because Close may change it.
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
    // stat follows links, so on failure lstat tells a dangling or looping link apart from other
    // errors.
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
        return std::strerror(error);
    }
    switch (info.st_mode & S_IFMT) {
        case S_IFREG:
            break;
        case S_IFDIR:
            return "it is a folder";
        case S_IFIFO:
            return "it is a FIFO, not a file";
        case S_IFCHR:
        case S_IFBLK:
            return "it is a device, not a file";
        case S_IFSOCK:
            return "it is a socket, not a file";
        default:
            return "it is not a regular file";
    }
    // A regular file can still refuse to open, for example for lack of permission.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    return fd.IsOpen() ? std::string() : std::strerror(errno);
}

std::uint64_t FileLength(int fd) {
    struct stat info {};
    // A negative size is treated like a failed fstat.
    if (::fstat(fd, &info) != 0 || info.st_size < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(info.st_size);
}

// Stops early at end of file. Example: offset 6 and count 8 in a 10-byte file return 4.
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

bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t written = ::write(fd, bytes + done, count - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 bytes counts as failure, which keeps the loop from spinning.
        if (written <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace dorvel
