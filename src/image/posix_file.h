#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "hid/unique_fd.h"

namespace dorvel {

using FileDescriptor = UniqueFd;

// Opens a file for reading; a folder counts as a file that cannot be opened (errno EISDIR).
// Holds no descriptor, errno set, on failure.
UniqueFd OpenForReading(const std::string& path);

// Length of an open file; 0 when it cannot be told.
std::uint64_t FileLength(int fd);

// Reads `count` bytes at `offset`, fewer when the file ends first. Returns the bytes read, or -1
// with errno set on an error.
long ReadAt(int fd, std::uint8_t* target, std::size_t count, std::uint64_t offset);

// Writes all `count` bytes; false with errno set on an error.
bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t count);

}  // namespace dorvel
