#pragma once

#include <cstddef>
#include <string>

// Why a firmware file was refused, in words an operator can act on. The packaging step and the
// window's Load File say the same thing about the same file.
namespace dorvel::firmware_messages {

std::string CannotRead(const std::string& path, const std::string& systemError);
std::string Kr8TooShort(const std::string& path);
std::string Kr8NotForChip(const std::string& path, const std::string& chipName);
// `why` is what the HEX reader said, or empty when it said nothing.
std::string HexNotLoaded(const std::string& path, const std::string& why);
std::string BinEmpty(const std::string& path);
std::string BinTooLarge(const std::string& path, const std::string& chipName, std::size_t length,
                        std::size_t limit);
std::string NeitherHexNorBin(const std::string& path);

}  // namespace dorvel::firmware_messages
