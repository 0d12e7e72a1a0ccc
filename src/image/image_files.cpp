#include "image/image_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dorvel {

namespace {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int get() const { return m_fd; }

  private:
    int m_fd;
};

// Opens a file for reading; a folder counts as a file that cannot be opened.
int OpenForReading(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

// Reads exactly `count` bytes at `offset` unless the file ends first; returns the bytes read or
// -1 on an error.
long ReadAt(int fd, std::uint8_t* target, std::size_t count, off_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got =
            ::pread(fd, target + done, count - done, offset + static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long>(done);
}

std::size_t FileLength(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size < 0) {
        return 0;
    }
    return static_cast<std::size_t>(info.st_size);
}

}  // namespace

ImageKind ImageKindOfPath(const std::string& path) {
    const auto startsAfterFirst = [&path](const char* extension) {
        const auto position = path.find(extension);
        return position != std::string::npos && position > 0;
    };
    if (startsAfterFirst(".hex")) {
        return kImageKindHex;
    }
    if (startsAfterFirst(".bin")) {
        return kImageKindBin;
    }
    return kImageKindNone;
}

std::string FileTitle(const std::string& path) {
    const auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    return name;
}

std::string CompanionIniPath(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return folder + FileTitle(path) + ".INI";
}

BinLoadResult LoadBinFile(const std::string& path, ImageBuffer& image, std::uint8_t fill) {
    image.Fill(fill);
    FileDescriptor file(OpenForReading(path));
    if (file.get() < 0) {
        return {BinStatus::kOpenFailed, 0};
    }
    const std::size_t length = FileLength(file.get());
    if (length > kImageSize) {
        return {BinStatus::kTooLarge, length};
    }
    const long got = ReadAt(file.get(), image.data(), length, 0);
    if (got < 0) {
        return {BinStatus::kReadFailed, 0};
    }
    return {BinStatus::kLoaded, static_cast<std::size_t>(got)};
}

Kr8File ReadKr8File(const std::string& path, std::size_t fileCap) {
    Kr8File result;
    FileDescriptor file(OpenForReading(path));
    if (file.get() < 0) {
        result.systemError = std::strerror(errno);
        return result;
    }
    const std::size_t length = std::min(FileLength(file.get()), fileCap);
    if (length <= kKr8HeaderSize) {
        result.status = Kr8Status::kTooShort;
        return result;
    }
    std::vector<std::uint8_t> bytes(length);
    const long got = ReadAt(file.get(), bytes.data(), length, 0);
    if (got < 0) {
        result.status = Kr8Status::kReadFailed;
        result.systemError = std::strerror(errno);
        return result;
    }
    // A file that shrank while being read is taken as far as it goes.
    bytes.resize(static_cast<std::size_t>(got));
    if (bytes.size() <= kKr8HeaderSize) {
        result.status = Kr8Status::kTooShort;
        return result;
    }
    const auto headerEnd = std::find(bytes.begin(), bytes.begin() + kKr8HeaderSize, 0);
    result.header.assign(bytes.begin(), headerEnd);
    result.image.assign(bytes.begin() + kKr8HeaderSize, bytes.end());
    result.status = Kr8Status::kRead;
    return result;
}

bool Kr8HeaderNamesChip(const Kr8File& file, const std::string& chipName) {
    return file.header.find(chipName) != std::string::npos;
}

}  // namespace dorvel
