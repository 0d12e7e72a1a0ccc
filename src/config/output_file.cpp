#include "config/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dorvel {

const char* FileKindText(unsigned mode) {
    switch (mode & S_IFMT) {
        case S_IFREG:
            return "a regular file";
        case S_IFDIR:
            return "a folder";
        case S_IFLNK:
            return "a symbolic link";
        case S_IFIFO:
            return "a FIFO";
        case S_IFCHR:
            return "a character device";
        case S_IFBLK:
            return "a block device";
        case S_IFSOCK:
            return "a socket";
        default:
            return "not a regular file";
    }
}

namespace {

std::string Refusal(const std::string& path, const struct stat& info) {
    if (S_ISLNK(info.st_mode)) {
        return "Will not write " + path +
               ": it is a symbolic link; name a new file or the regular file itself.";
    }
    return "Will not write " + path + ": it is " + FileKindText(info.st_mode) +
           ", not a regular file.";
}

}  // namespace

namespace {

// Opens `path` for writing with `flags` added, refusing what is not a regular file of one name
// before anything is written. The descriptor, or -1 with the message.
int OpenChecked(const std::string& path, int flags, mode_t mode, std::string& error) {
    // Looked at before opening: opening a device or a FIFO can itself act (a FIFO's reader
    // wakes, a tape rewinds).
    struct stat before {};
    if (::lstat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
        error = Refusal(path, before);
        return -1;
    }
    // O_NOFOLLOW and the check of what was opened close the window between the look and the
    // open; nothing is emptied before the check.
    const int fd =
        ::open(path.c_str(),
               O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags, mode);
    if (fd < 0) {
        error = "Cannot write " + path + ": " +
                (errno == ELOOP ? std::string("it is a symbolic link") : std::strerror(errno));
        return -1;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_nlink > 1) {
        error = opened.st_nlink > 1 && S_ISREG(opened.st_mode)
                    ? "Will not write " + path +
                          ": the file has other names (hard links); name a new file."
                    : Refusal(path, opened);
        ::close(fd);
        return -1;
    }
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        error = "Cannot write " + path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

std::FILE* StreamOf(int fd, const char* mode, const std::string& path, std::string& error) {
    std::FILE* file = ::fdopen(fd, mode);
    if (file == nullptr) {
        error = "Cannot write " + path + ": " + std::strerror(errno);
        ::close(fd);
    }
    return file;
}

}  // namespace

std::FILE* OpenOutputFile(const std::string& path, std::string& error) {
    const int fd = OpenChecked(path, 0, 0644, error);
    if (fd < 0) {
        return nullptr;
    }
    if (::ftruncate(fd, 0) != 0) {
        error = "Cannot write " + path + ": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    return StreamOf(fd, "w", path, error);
}

std::FILE* OpenAppendFile(const std::string& path, std::string& error) {
    const int fd = OpenChecked(path, O_APPEND, 0600, error);
    return fd < 0 ? nullptr : StreamOf(fd, "a", path, error);
}

}  // namespace dorvel
