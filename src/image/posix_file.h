#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "hid/unique_fd.h"

namespace dorvel {

using FileDescriptor = UniqueFd;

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

// Writes all `count` bytes; false with errno set on an error.
bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t count);

}  // namespace dorvel
