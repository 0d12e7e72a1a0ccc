/*
 * Maps a chosen path to its image kind, title and companion INI path, and reads BIN and KR8 files
 * from disk. The BIN loader fills the caller's image and reads straight into it. The KR8 reader
 * builds a self-contained Kr8File, which the caller checks and then copies. Both report failure as
 * a status value, and both return a SHA-256 of the bytes they actually read.
 */
#include "image/image_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "image/sha256.h"
#include "platform/file.h"

namespace dorvel {

ImageKind ImageKindOfPath(const std::string& path) {
    // Requiring position > 0 rejects a match at the very start, so ".hexrc" names no kind. The
    // search is not anchored at the end, so "a.hex.bak" still gives HEX.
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
    // Requiring dot > 0 keeps a leading dot, so ".profile" stays whole, while "fw.v2.hex" gives
    // "fw.v2".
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

BinLoadResult LoadBinFile(const std::string& path, ImageBuffer& image, std::uint8_t fill,
                          FileDigest digest) {
    image.Fill(fill);
    UniqueFd file(OpenForReading(path));
    if (file.get() < 0) {
        return {BinStatus::kOpenFailed, 0, {}};
    }
    const std::uint64_t length = FileLength(file.get());
    // The size is checked before reading, so an oversized file leaves only the fill in the buffer.
    // Its length is returned for the message.
    if (length > kImageSize) {
        return {BinStatus::kTooLarge, static_cast<std::size_t>(length), {}};
    }
    const long got = ReadAt(file.get(), image.data(), static_cast<std::size_t>(length), 0);
    if (got < 0) {
        return {BinStatus::kReadFailed, 0, {}};
    }
    const auto read = static_cast<std::size_t>(got);
    return {BinStatus::kLoaded, read,
            digest == FileDigest::kTake ? Sha256Hex({image.data(), read}) : std::string()};
}

Kr8File ReadKr8File(const std::string& path, std::size_t fileCap) {
    Kr8File result;
    UniqueFd file(OpenForReading(path));
    if (file.get() < 0) {
        result.systemError = UnreadableReason(path);
        return result;
    }
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(FileLength(file.get()), fileCap));
    // The cap has already shortened the length, so a 1 MiB file counts as 0x8400 bytes. A
    // header-only file is refused before anything is allocated.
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
    result.sha256 = Sha256Hex(bytes);
    if (bytes.size() <= kKr8HeaderSize) {
        result.status = Kr8Status::kTooShort;
        return result;
    }
    // The header text stops at the first zero byte within the 256, or takes all 256 if none is
    // zero. The image always starts at byte 256.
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
