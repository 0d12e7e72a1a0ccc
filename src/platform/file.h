#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

// Files as the programs use them, the same on every system: always binary (no byte of a file is
// ever translated), paths in UTF-8, and a name that someone else planted (a symbolic link, a FIFO,
// a device) never makes us read forever or write where it leads. Failures leave errno set, so a
// caller words them with SystemErrorText.
namespace dorvel {

enum class FileKind { kMissing, kRegular, kFolder, kLink, kFifo, kDevice, kSocket, kOther };

// What is at path; a symbolic link itself when followLinks is false. kMissing, with errno set,
// when nothing can be seen there.
FileKind KindOf(const std::string& path, bool followLinks);

// "a regular file", "a folder", "a FIFO", ... for messages.
const char* FileKindText(FileKind kind);

// The system's words for an error number; safe from any thread.
std::string SystemErrorText(int error);

// The words for the error a device transfer reported (HidBackend::LastError): an errno on Linux,
// a Windows error code on Windows.
std::string DeviceErrorText(int error);

// Opens a regular file for reading. A folder (errno EISDIR), a FIFO, a device or a socket
// (errno EINVAL) counts as a file that cannot be opened: a FIFO would block the program, a device
// such as /dev/zero never ends. Opening never blocks. Holds no descriptor, errno set, on failure.
UniqueFd OpenForReading(const std::string& path);

// Why `path` cannot be read as a file, in words for a message ("it is a FIFO", "it is a symbolic
// link to nothing", the system's reason); empty when it is a regular file that opens.
std::string UnreadableReason(const std::string& path);

// Length of an open file; 0 when it cannot be told.
std::uint64_t FileLength(int fd);

// Reads `count` bytes at `offset`, fewer when the file ends first. Returns the bytes read, or -1
// with errno set on an error.
long ReadAt(int fd, std::uint8_t* target, std::size_t count, std::uint64_t offset);

// Writes all `count` bytes; false with errno set on an error (ENOSPC when nothing more fits).
bool WriteAll(int fd, const void* bytes, std::size_t count);

// Flushes what was written to the disk.
bool SyncFile(int fd);

// The whole content of a regular file; none when it is missing, unreadable or larger than
// maxBytes (nothing here reads an unbounded file into memory).
std::optional<std::string> ReadFileBytes(const std::string& path, std::size_t maxBytes);

// Test seam: called after the temporary file is complete and before the rename. Returning false
// abandons the replacement there, as a crash would (the temporary file stays behind).
using BeforeRenameHook = std::function<bool(const std::string& temporaryPath)>;

// Replaces the file's content so that a crash or a full disk at any moment leaves either the old
// or the new content, never a mix or a truncated file: a temporary file in the same folder is
// written, flushed to disk and moved over the file (an existing one too, on every system), then
// the folder entry is flushed where the system can. A symbolic link is kept and its target
// replaced. The owner and permission bits of an existing file are kept where the system has them.
// Empty on success, else a message naming the path and the cause.
std::string ReplaceFileContents(const std::string& path, std::string_view bytes,
                                const BeforeRenameHook& beforeRename = {});

// Opens a file the programs write for the user (a report trace): a new file, or an existing
// regular file of one name, emptied. A symbolic link, a FIFO, a device, a folder or a file with
// other names (hard links) is refused before anything is written, so that a name planted by
// someone else never makes us truncate or fill what it leads to. Null, with a message that names
// the path and the cause, when refused or when the system says no.
std::FILE* OpenOutputFile(const std::string& path, std::string& error);

// The same checks for a file that grows (a log): a new file only its owner may read, or the
// existing regular file, written at its end.
std::FILE* OpenAppendFile(const std::string& path, std::string& error);

// A C stream on a file, always binary whatever the mode says ("rb", "wb", "r+b", ...); null with
// errno set when it cannot be opened. For libraries that take a stream (the zip code).
std::FILE* OpenStream(const std::string& path, const char* mode);
// A binary stream on a regular file, refused as OpenForReading refuses; null with errno set.
std::FILE* OpenReadingStream(const std::string& path);
// The length of the file under a stream; 0 when it cannot be told.
std::uint64_t StreamFileLength(std::FILE* stream);
// The position in a stream and a move to one, past 2 GiB too; -1 or false on an error.
std::int64_t StreamPosition(std::FILE* stream);
bool SeekStream(std::FILE* stream, std::int64_t offset, int origin);

// A new, empty file of a unique name in folder, starting with prefix, only its owner may read;
// its path in path. No descriptor, errno set, when none can be made.
UniqueFd CreateTemporaryFile(const std::string& folder, const std::string& prefix,
                             std::string& path);

// Removes a file (or a symbolic link, never what it leads to); true when it is gone, also when
// it was not there.
bool RemoveFile(const std::string& path);

// Moves a complete file over target, replacing an existing one on every system; errno set on
// failure.
bool MoveOverFile(const std::string& from, const std::string& target);

// Gives an open file permission bits (such as 0755 for a program); true where the system has
// none to give.
bool SetFileMode(int fd, unsigned mode);

// Whether this user may read and write the file, and make files in the folder; false with errno
// set when not.
bool MayReadAndWrite(const std::string& path);
bool MayCreateIn(const std::string& folder);

// A regular file this system would start as a program: executable bits where files have them.
bool IsExecutableFile(const std::string& path);

// Sets the file's modification time to an MS-DOS date (high 16 bits) and time (low 16 bits) taken
// as local time; the access time stays. An invalid date (such as 0) changes nothing and fails.
bool SetFileTimesFromDos(const std::string& path, std::uint32_t dosDateTime);
bool SetFileTimesFromDos(int fd, std::uint32_t dosDateTime);

}  // namespace dorvel
