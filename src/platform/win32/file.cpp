/*
 * Implements the file operations on Windows. Handles are opened with CreateFileW from widened
 * paths and shared for read, write and delete, then wrapped as C runtime descriptors or FILE
 * streams that own them. Writers go through OpenChecked, which refuses links, hard-linked files
 * and non-regular files. ReplaceFileContents writes a temporary file beside the target, flushes
 * and closes it, then moves it over the target. Positional reads and writes pass their offset in
 * an OVERLAPPED while KeptPosition restores the file pointer. Windows errors are turned into errno
 * by ErrnoFromLastError, so callers can read them through SystemErrorText.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/dos_time.h"
#include "platform/not_a_file.h"
#include "platform/paths.h"
#include "platform/win32/text16.h"

namespace dorvel {
namespace {

// Files are shared as Linux shares them: another program may read, write, rename or delete a
// file we hold open (a log being rotated, an INI replaced while another station reads it).
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The descriptor keeps ownership of the handle it returns.
HANDLE HandleOf(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// A C runtime descriptor that owns the handle, binary; -1 (handle closed, errno set) when none
// can be had.
int DescriptorOf(HANDLE handle, int flags) {
    // On failure the handle is closed here, so the caller never owns it afterwards; errno is
    // EMFILE whatever the cause.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        errno = EMFILE;
    }
    return fd;
}

HANDLE OpenHandle(const std::string& path, DWORD access, DWORD disposition, DWORD flags) {
    return CreateFileW(Widen(path).c_str(), access, kShareAll, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

// The kind of what an open handle names.
FileKind KindOfHandle(HANDLE handle) {
    // Only disk objects have attributes that tell a folder from a file; character devices
    // (console, NUL) and pipes are classed by type alone.
    switch (GetFileType(handle)) {
        case FILE_TYPE_DISK: {
            BY_HANDLE_FILE_INFORMATION info{};
            if (GetFileInformationByHandle(handle, &info) == 0) {
                return FileKind::kOther;
            }
            return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kFolder
                                                                           : FileKind::kRegular;
        }
        case FILE_TYPE_CHAR:
            return FileKind::kDevice;
        case FILE_TYPE_PIPE:
            return FileKind::kFifo;
        default:
            return FileKind::kOther;
    }
}

// Any reparse point counts, not only symbolic links; a path whose attributes cannot be read is not
// a link.
bool IsLink(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A transfer at an offset moves a Windows file's position, which pread and pwrite leave alone:
// the position is put back when the transfer ends.
class KeptPosition {
public:
    explicit KeptPosition(HANDLE handle) : m_handle(handle) {
        // Moving by zero from FILE_CURRENT reads the position. If that fails, m_known stays false
        // and the destructor leaves the pointer alone.
        m_known = SetFilePointerEx(handle, LARGE_INTEGER{}, &m_position, FILE_CURRENT) != 0;
    }
    ~KeptPosition() {
        if (m_known) {
            SetFilePointerEx(m_handle, m_position, nullptr, FILE_BEGIN);
        }
    }
    KeptPosition(const KeptPosition&) = delete;
    KeptPosition& operator=(const KeptPosition&) = delete;

private:
    HANDLE m_handle;
    LARGE_INTEGER m_position{};
    bool m_known = false;
};

std::string ErrorText(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + SystemErrorText(error);
}

// The file a symbolic link leads to, else the path itself.
std::string ResolveTarget(const std::string& path) {
    if (!IsLink(path)) {
        return path;
    }
    // Opened without FILE_FLAG_OPEN_REPARSE_POINT, so the link is followed and the final path
    // names its target; if anything fails, path is returned unchanged.
    HANDLE handle = OpenHandle(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) {
        return path;
    }
    std::vector<wchar_t> name(32768);
    const DWORD length =
        GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), 0);
    CloseHandle(handle);
    // A length at or above the buffer size means the name did not fit.
    if (length == 0 || length >= name.size()) {
        return path;
    }
    std::wstring target(name.data(), length);
    // "\\?\UNC\server\share" loses its 8-character prefix, and "\\" is put back, giving
    // "\\server\share"; "\\?\C:\x" becomes "C:\x".
    if (target.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        target = L"\\\\" + target.substr(8);
    } else if (target.rfind(L"\\\\?\\", 0) == 0) {
        target = target.substr(4);
    }
    return Narrow(target);
}

std::string Refusal(const std::string& path, FileKind kind) {
    if (kind == FileKind::kLink) {
        return "Will not write " + path +
               ": it is a symbolic link; name a new file or the regular file itself.";
    }
    return "Will not write " + path + ": it is " + FileKindText(kind) + ", not a regular file.";
}

// Opens `path` for writing (access: what to write with), refusing what is not a regular file of
// one name before anything is written: the reparse point itself is opened, never what it leads
// to. The handle, or INVALID_HANDLE_VALUE with the message.
HANDLE OpenChecked(const std::string& path, DWORD access, std::string& error) {
    // The first check goes by name without following links. A missing path is accepted because
    // OPEN_ALWAYS creates it.
    if (const FileKind before = KindOf(path, false);
        before != FileKind::kMissing && before != FileKind::kRegular) {
        error = Refusal(path, before);
        return INVALID_HANDLE_VALUE;
    }
    // OPEN_ALWAYS opens without truncating; emptying is left to OpenOutputFile after the checks.
    // With FILE_FLAG_OPEN_REPARSE_POINT, a link created after the first check is opened as itself
    // and refused by the attribute test below.
    HANDLE handle = OpenHandle(path, access, OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE) {
        error = "Cannot write " + path + ": " + SystemErrorText(ErrnoFromLastError());
        return handle;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const FileKind kind = KindOfHandle(handle);
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    // A file with more than one name is refused because writing it would change what the other
    // names hold.
    if (kind != FileKind::kRegular || !known || info.nNumberOfLinks > 1 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        error = known && info.nNumberOfLinks > 1 && kind == FileKind::kRegular
                    ? "Will not write " + path +
                          ": the file has other names (hard links); name a new file."
                    : Refusal(path, (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
                                        ? FileKind::kLink
                                        : kind);
        CloseHandle(handle);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

// On failure either DescriptorOf has closed the handle or _close closes the descriptor and its
// handle, so the caller gets nullptr and a message.
std::FILE* StreamOf(HANDLE handle, int flags, const char* mode, const std::string& path,
                    std::string& error) {
    const int fd = DescriptorOf(handle, flags);
    std::FILE* file = fd < 0 ? nullptr : _fdopen(fd, mode);
    if (file == nullptr) {
        error = "Cannot write " + path + ": " + SystemErrorText(errno);
        if (fd >= 0) {
            _close(fd);
        }
    }
    return file;
}

}  // namespace

bool CloseDescriptor(int fd) {
    return _close(fd) == 0;
}

FileKind KindOf(const std::string& path, bool followLinks) {
    if (!followLinks && IsLink(path)) {
        return FileKind::kLink;
    }
    // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder; access 0 only queries.
    HANDLE handle =
        OpenHandle(path, 0, OPEN_EXISTING,
                   FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT));
    if (handle == INVALID_HANDLE_VALUE) {
        // Every open failure counts as kMissing, with errno set for callers such as
        // UnreadableReason.
        ErrnoFromLastError();
        return FileKind::kMissing;
    }
    const FileKind kind = KindOfHandle(handle);
    CloseHandle(handle);
    return kind;
}

std::string SystemErrorText(int error) {
    char buffer[256] = {};
    if (strerror_s(buffer, sizeof buffer, error) != 0) {
        return "error " + std::to_string(error);
    }
    return buffer;
}

// Takes a Windows error code, not an errno value.
std::string DeviceErrorText(int error) {
    return WindowsErrorText(static_cast<unsigned long>(error));
}

// Opens regular files only. errno is EISDIR for a folder and EINVAL for a device or pipe.
UniqueFd OpenForReading(const std::string& path) {
    HANDLE handle = OpenHandle(path, GENERIC_READ, OPEN_EXISTING, 0);
    if (handle == INVALID_HANDLE_VALUE) {
        const int error = ErrnoFromLastError();
        // A folder opened without backup semantics is refused as access denied.
        errno = error == EACCES && KindOf(path, true) == FileKind::kFolder ? EISDIR : error;
        return UniqueFd();
    }
    const FileKind kind = KindOfHandle(handle);
    if (kind != FileKind::kRegular) {
        CloseHandle(handle);
        errno = kind == FileKind::kFolder ? EISDIR : EINVAL;
        return UniqueFd();
    }
    return UniqueFd(DescriptorOf(handle, _O_RDONLY));
}

std::string UnreadableReason(const std::string& path) {
    const FileKind kind = KindOf(path, true);
    if (kind == FileKind::kMissing) {
        // errno is saved before IsLink can change it.
        const int error = errno;
        if (IsLink(path)) {
            return error == ELOOP ? "it is a symbolic link that leads round in a loop"
                                  : "it is a symbolic link to nothing (what it names does not "
                                    "exist)";
        }
        return SystemErrorText(error);
    }
    if (kind != FileKind::kRegular) {
        return NotAFileReason(kind);
    }
    // The descriptor closes on return; it was opened only to see whether reading is allowed.
    const UniqueFd fd = OpenForReading(path);
    return fd.IsOpen() ? std::string() : SystemErrorText(errno);
}

// Returns 0 on failure as well, which cannot be told from an empty file.
std::uint64_t FileLength(int fd) {
    LARGE_INTEGER size{};
    return GetFileSizeEx(HandleOf(fd), &size) != 0 && size.QuadPart > 0
               ? static_cast<std::uint64_t>(size.QuadPart)
               : 0;
}

// Reads until count bytes, the end of the file or an error; returns the bytes read, fewer at the
// end, or -1. Offset 0x100000010 gives Offset 0x10 and OffsetHigh 1.
long ReadAt(int fd, std::uint8_t* target, std::size_t count, std::uint64_t offset) {
    const KeptPosition kept(HandleOf(fd));
    std::size_t done = 0;
    while (done < count) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>((offset + done) & 0xFFFFFFFFU);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32U);
        // Chunks of at most 1 GiB (1 << 30) fit a DWORD.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count - done, 1U << 30U));
        DWORD got = 0;
        if (ReadFile(HandleOf(fd), target + done, chunk, &got, &at) == 0) {
            // Reading from an offset past the end fails with ERROR_HANDLE_EOF, which is taken as
            // the end.
            if (GetLastError() == ERROR_HANDLE_EOF) {
                break;
            }
            ErrnoFromLastError();
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    return static_cast<long>(done);
}

// Writes at the current position, which moves past the data.
bool WriteAll(int fd, const void* bytes, std::size_t count) {
    const auto* next = static_cast<const std::uint8_t*>(bytes);
    while (count > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count, 1U << 30U));
        DWORD written = 0;
        if (WriteFile(HandleOf(fd), next, chunk, &written, nullptr) == 0) {
            ErrnoFromLastError();
            return false;
        }
        // A write of zero bytes would loop forever, so it is reported as ENOSPC.
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        next += written;
        count -= written;
    }
    return true;
}

// Each pass writes at the advanced offset; the file pointer is restored by kept.
bool WriteAt(int fd, const void* bytes, std::size_t count, std::uint64_t offset) {
    const KeptPosition kept(HandleOf(fd));
    const auto* next = static_cast<const std::uint8_t*>(bytes);
    while (count > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32U);
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count, 1U << 30U));
        DWORD written = 0;
        if (WriteFile(HandleOf(fd), next, chunk, &written, &at) == 0 || written == 0) {
            ErrnoFromLastError();
            return false;
        }
        next += written;
        offset += written;
        count -= written;
    }
    return true;
}

bool SyncFile(int fd) {
    if (FlushFileBuffers(HandleOf(fd)) == 0) {
        ErrnoFromLastError();
        return false;
    }
    return true;
}

// nullopt when the file cannot be opened or is longer than maxBytes; the result is shrunk to the
// bytes actually read.
std::optional<std::string> ReadFileBytes(const std::string& path, std::size_t maxBytes) {
    const UniqueFd fd = OpenForReading(path);
    if (!fd.IsOpen() || FileLength(fd.get()) > maxBytes) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(FileLength(fd.get())), '\0');
    const long got =
        ReadAt(fd.get(), reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size(), 0);
    if (got < 0) {
        return std::nullopt;
    }
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
}

// Returns an empty string on success, else the message. A link is resolved first, so the link
// stays and its target is replaced. The temporary file is made beside the target, so the move
// stays on one volume.
std::string ReplaceFileContents(const std::string& path, std::string_view bytes,
                                const BeforeRenameHook& beforeRename) {
    const std::string target = ResolveTarget(path);
    const std::string folder = FolderOf(target);
    std::string temporary;
    UniqueFd fd = CreateTemporaryFile(folder, "." + FileNameOf(target) + ".", temporary);
    if (!fd.IsOpen()) {
        return ErrorText("Cannot create a file in", folder, errno);
    }
    // errno is saved before Close and RemoveFile can change it.
    const auto abandon = [&](const char* what) {
        const int error = errno;
        fd.Close();
        RemoveFile(temporary);
        return ErrorText(what, target, error);
    };
    if (!WriteAll(fd.get(), bytes.data(), bytes.size())) {
        return abandon("Cannot write");
    }
    if (!SyncFile(fd.get())) {
        return abandon("Cannot flush");
    }
    // A close error means the written data may be incomplete.
    if (!fd.Close()) {
        return abandon("Cannot write");
    }
    // A hook that returns false ends with a message before the target is touched.
    if (beforeRename && !beforeRename(temporary)) {
        return "Writing " + target + " was interrupted";
    }
    // Windows cannot flush a folder; MOVEFILE_WRITE_THROUGH returns once the move is on disk.
    if (!MoveOverFile(temporary, target)) {
        return abandon("Cannot replace");
    }
    return {};
}

std::FILE* OpenOutputFile(const std::string& path, std::string& error) {
    HANDLE handle = OpenChecked(path, GENERIC_WRITE, error);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    // The handle is at position 0, so SetEndOfFile empties the file kept by OPEN_ALWAYS.
    if (SetEndOfFile(handle) == 0) {
        error = "Cannot write " + path + ": " + SystemErrorText(ErrnoFromLastError());
        CloseHandle(handle);
        return nullptr;
    }
    return StreamOf(handle, 0, "wb", path, error);
}

std::FILE* OpenAppendFile(const std::string& path, std::string& error) {
    // Only appending is asked for, so every write lands at the end, whoever else writes there.
    HANDLE handle = OpenChecked(path, FILE_APPEND_DATA | SYNCHRONIZE, error);
    // _O_APPEND and mode "ab" make the C runtime append too.
    return handle == INVALID_HANDLE_VALUE ? nullptr
                                          : StreamOf(handle, _O_APPEND, "ab", path, error);
}

// Tries up to 100 names. The suffix comes from the performance counter plus the attempt number,
// multiplied by a fixed constant. CREATE_NEW fails with ERROR_FILE_EXISTS on a clash, and the next
// attempt gives another suffix.
UniqueFd CreateTemporaryFile(const std::string& folder, const std::string& prefix,
                             std::string& path) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        const auto mixed =
            (static_cast<unsigned long long>(now.QuadPart) + attempt) * 0x9E3779B97F4A7C15ULL;
        char suffix[32];
        // Bits 40 to 63 of the product give 24 bits, printed as six hex digits.
        std::snprintf(suffix, sizeof suffix, "%06llx", (mixed >> 40U) & 0xFFFFFFULL);
        path = folder + "\\" + prefix + suffix;
        HANDLE handle = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            return UniqueFd(DescriptorOf(handle, 0));
        }
        if (GetLastError() != ERROR_FILE_EXISTS) {
            ErrnoFromLastError();
            return UniqueFd();
        }
    }
    errno = EEXIST;
    return UniqueFd();
}

std::FILE* OpenStream(const std::string& path, const char* mode) {
    std::wstring wideMode = Widen(mode);
    // A 'b' is added so no CRLF translation happens; for example "r" becomes "rb".
    if (wideMode.find(L'b') == std::wstring::npos) {
        wideMode += L'b';
    }
    return _wfopen(Widen(path).c_str(), wideMode.c_str());
}

std::FILE* OpenReadingStream(const std::string& path) {
    UniqueFd fd = OpenForReading(path);
    std::FILE* file = fd.IsOpen() ? _fdopen(fd.get(), "rb") : nullptr;
    // The stream owns the descriptor only once _fdopen succeeds; otherwise fd closes it.
    if (file != nullptr) {
        static_cast<void>(fd.Release());  // the stream closes it
    }
    return file;
}

std::uint64_t StreamFileLength(std::FILE* stream) {
    return FileLength(_fileno(stream));
}

std::int64_t StreamPosition(std::FILE* stream) {
    // The 64-bit forms keep positions past 2 GiB.
    return _ftelli64(stream);
}

bool SeekStream(std::FILE* stream, std::int64_t offset, int origin) {
    return _fseeki64(stream, offset, origin) == 0;
}

// Returns true also when the path is already gone.
bool RemoveFile(const std::string& path) {
    const std::wstring wide = Widen(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
    }
    // A link to a folder is a folder entry of its own: it goes with RemoveDirectoryW, and what
    // it leads to stays.
    const bool folderLink = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if ((folderLink ? RemoveDirectoryW(wide.c_str()) : DeleteFileW(wide.c_str())) == 0) {
        ErrnoFromLastError();
        return false;
    }
    return true;
}

bool MoveOverFile(const std::string& from, const std::string& target) {
    // Replaces an existing target; MOVEFILE_WRITE_THROUGH returns only once the move is on disk.
    if (MoveFileExW(Widen(from).c_str(), Widen(target).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        ErrnoFromLastError();
        return false;
    }
    return true;
}

// Windows files have no POSIX modes here, so this succeeds without doing anything.
bool SetFileMode(int /*fd*/, unsigned /*mode*/) {
    return true;
}

bool MayReadAndWrite(const std::string& path) {
    // Access mode 06 asks for read and write; MayCreateIn asks for write only (02).
    return _waccess(Widen(path).c_str(), 06) == 0;
}

bool MayCreateIn(const std::string& folder) {
    return _waccess(Widen(folder).c_str(), 02) == 0;
}

// Any regular file counts as executable here.
bool IsExecutableFile(const std::string& path) {
    return KindOf(path, true) == FileKind::kRegular;
}

// The DOS date and time are read as local time. Only the last-write time is set; creation and
// access times are passed as null and stay unchanged.
bool SetFileTimesFromDos(int fd, std::uint32_t dosDateTime) {
    const std::optional<std::time_t> seconds = DosToLocalTime(dosDateTime);
    if (!seconds) {
        return false;
    }
    // FILETIME counts 100 ns from 1601-01-01; time_t seconds from 1970-01-01.
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(*seconds) + 11644473600ULL) * 10000000ULL;
    FILETIME written{};
    written.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFU);
    written.dwHighDateTime = static_cast<DWORD>(ticks >> 32U);
    return SetFileTime(HandleOf(fd), nullptr, nullptr, &written) != 0;
}

bool SetFileTimesFromDos(const std::string& path, std::uint32_t dosDateTime) {
    // FILE_FLAG_OPEN_REPARSE_POINT sets a link's own time, not its target's; the descriptor wraps
    // the handle so it is closed on return.
    HANDLE handle =
        OpenHandle(path, FILE_WRITE_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const UniqueFd fd(DescriptorOf(handle, 0));
    return fd.IsOpen() && SetFileTimesFromDos(fd.get(), dosDateTime);
}

}  // namespace dorvel
