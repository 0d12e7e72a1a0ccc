/*
 * Builds the sentence shown for each reason a firmware file is refused; each names the file's path
 * and ends with a period.
 */
#include "image/firmware_messages.h"

namespace dorvel::firmware_messages {

// An empty systemError drops the colon, e.g. "a.hex" and "" give "Cannot read the firmware a.hex."
std::string CannotRead(const std::string& path, const std::string& systemError) {
    return "Cannot read the firmware " + path + (systemError.empty() ? "" : ": " + systemError) +
           ".";
}

std::string Kr8TooShort(const std::string& path) {
    return "The firmware " + path +
           " is too short for a KR8 file: it holds no program image after its 256-byte header.";
}

std::string Kr8NotForChip(const std::string& path, const std::string& chipName) {
    return "The firmware " + path + " is not a KR8 file for " + chipName +
           ": its header does not name the chip (8-bit chips take a KR8 file made for them).";
}

// An empty `why` is replaced by a general reason.
std::string HexNotLoaded(const std::string& path, const std::string& why) {
    return "The firmware " + path + " was not loaded as Intel HEX: " +
           (why.empty() ? "it cannot be read or holds no data record" : why) + ".";
}

std::string BinEmpty(const std::string& path) {
    return "The firmware " + path + " is empty.";
}

// Sizes print as decimal byte counts, e.g. 70000 and 65536 give "70000 bytes, at most 65536."
std::string BinTooLarge(const std::string& path, const std::string& chipName, std::size_t length,
                        std::size_t limit) {
    return "The firmware " + path + " is too large for " + chipName + ": " +
           std::to_string(length) + " bytes, at most " + std::to_string(limit) + ".";
}

// The sentence states the naming rule only; the check itself is made by the caller.
std::string NeitherHexNorBin(const std::string& path) {
    return "The firmware " + path +
           " is neither a HEX nor a BIN file: its name must contain \".hex\" or \".bin\" "
           "(lower case).";
}

}  // namespace dorvel::firmware_messages
