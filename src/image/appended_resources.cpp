/*
 * Reads and writes an update package appended to a program file: resource data back to back, an
 * entry table, then a fixed-size footer that ends in a magic and may be followed by up to 7 zero
 * bytes and a PE certificate table. ReadAppendedResources finds the footer before any
 * certificates, checks the footer's numbers, the package's CRC and the table, and fills a
 * MemoryResourceSource; ExecutableResourceSource wraps it and reports damage on a diagnostics
 * stream. BuildResourceTrailer lays out the same format, and WriteExecutableWithResources copies
 * the program without its old package or certificates into a temporary file, appends the new
 * trailer and moves it over the output.
 */
#include "image/appended_resources.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <set>

#include "platform/file.h"
#include "platform/paths.h"

namespace dorvel {

namespace {

// Little-endian, built from the last byte down: bytes {0x34, 0x12} with width 2 give 0x1234.
std::uint64_t ReadLe(const std::uint8_t* bytes, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i > 0; --i) {
        value = value << 8 | bytes[i - 1];
    }
    return value;
}

// Least significant byte first, the inverse of ReadLe; bits above width * 8 are dropped.
void AppendLe(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// The start of a program file of Linux (ELF) or of Windows (the MZ header of a PE file).
bool HasProgramHeader(const std::uint8_t (&magic)[4]) {
    // ELF needs all four bytes to match, MZ only the first two.
    return std::memcmp(magic,
                       "\x7f"
                       "ELF",
                       4) == 0 ||
           std::memcmp(magic, "MZ", 2) == 0;
}

// A short read, the end of the file or an error all count as failure.
bool ReadExactly(int fd, std::uint8_t* target, std::size_t count, std::uint64_t offset) {
    return ReadAt(fd, target, count, offset) == static_cast<long>(count);
}

// Where the footer ends: at contentEnd, or after up to 7 zero bytes that a signing tool put
// between the package and the certificate table. None when no footer's magic is there.
std::optional<std::uint64_t> FooterEnd(int fd, std::uint64_t contentEnd) {
    // Reads up to the magic's size plus 7 bytes ending at contentEnd, fewer when the file is
    // shorter, and tries the magic ending 0, 1, … 7 bytes before contentEnd; with 3 zero bytes
    // after the magic, paddings 0 to 2 miss on zero bytes and padding 3 returns contentEnd - 3.
    constexpr std::size_t kMostPadding = 7;
    std::array<std::uint8_t, sizeof kResourceMagic + kMostPadding> tail{};
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(tail.size(), contentEnd));
    if (contentEnd < kResourceFooterSize ||
        !ReadExactly(fd, tail.data(), length, contentEnd - length)) {
        return std::nullopt;
    }
    for (std::size_t padding = 0; padding <= kMostPadding; ++padding) {
        // Stop once the magic would start before the bytes read or a whole footer would no longer
        // fit before it.
        if (length < sizeof kResourceMagic + padding ||
            contentEnd - padding < kResourceFooterSize) {
            break;
        }
        const std::uint8_t* magic = tail.data() + length - padding - sizeof kResourceMagic;
        if (std::memcmp(magic, kResourceMagic, sizeof kResourceMagic) == 0) {
            return contentEnd - padding;
        }
        if (tail[length - 1 - padding] != 0) {
            break;  // padding is zeros only
        }
    }
    return std::nullopt;
}

// zlib's crc32 takes a uInt length, so a large buffer is fed in pieces of at most 1 GiB; crc32(0,
// Z_NULL, 0) gives the starting value.
std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t count) {
    uLong crc = ::crc32(0L, Z_NULL, 0);
    while (count > 0) {
        const uInt chunk = static_cast<uInt>(std::min<std::size_t>(count, 1u << 30));
        crc = ::crc32(crc, bytes, chunk);
        bytes += chunk;
        count -= chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

// The footer's fields at byte offsets 0, 8, 12, 16 and 18, in the order BuildResourceTrailer
// writes them.
struct Footer {
    std::uint64_t packageStart;
    std::uint32_t entryCount;
    std::uint32_t crc;
    std::uint16_t version;
    std::uint16_t footerSize;
};

Footer DecodeFooter(const std::uint8_t* bytes) {
    return {ReadLe(bytes, 8), static_cast<std::uint32_t>(ReadLe(bytes + 8, 4)),
            static_cast<std::uint32_t>(ReadLe(bytes + 12, 4)),
            static_cast<std::uint16_t>(ReadLe(bytes + 16, 2)),
            static_cast<std::uint16_t>(ReadLe(bytes + 18, 2))};
}

AppendedResources Damaged(std::string problem) {
    AppendedResources result;
    result.status = TrailerStatus::kDamaged;
    result.problem = std::move(problem);
    return result;
}

// Checks the footer's numbers against the file; empty when they are consistent.
std::string CheckFooter(const Footer& footer, std::uint64_t footerStart) {
    // The version and size are checked first; packageStart <= footerStart is checked before any
    // subtraction of the two, and the entry count is multiplied in 64 bits, so neither check can
    // wrap. The size limit also bounds the allocation ReadAppendedResources makes for the package.
    if (footer.version != kResourceFormatVersion) {
        return "format version " + std::to_string(footer.version) + " is not supported";
    }
    if (footer.footerSize != kResourceFooterSize) {
        return "footer size " + std::to_string(footer.footerSize) + " is wrong";
    }
    if (footer.packageStart > footerStart) {
        return "package start lies past the end of the file";
    }
    if (footer.entryCount > kMaxResourceEntries ||
        std::uint64_t{footer.entryCount} * kResourceEntrySize > footerStart - footer.packageStart) {
        return "entry count " + std::to_string(footer.entryCount) + " does not fit the file";
    }
    if (footerStart - footer.packageStart > kMaxPackageBytes) {
        return "package is larger than " + std::to_string(kMaxPackageBytes) + " bytes";
    }
    return {};
}

// Decodes the entry table at the end of `area` (data, then table) into resources.
std::string DecodeEntries(const std::vector<std::uint8_t>& area, std::uint32_t count,
                          MemoryResourceSource& resources) {
    // Cannot wrap: CheckFooter has already shown that the table fits within the area.
    const std::uint64_t dataSize = area.size() - std::uint64_t{count} * kResourceEntrySize;
    std::set<std::uint32_t> seen;
    // The data lies back to back in table order. The CRC does not cover the footer, so this is
    // what catches a changed entry count: the table would no longer describe the data exactly.
    std::uint64_t nextOffset = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Each entry holds the id in its first 4 bytes, 4 bytes BuildResourceTrailer writes as
        // zero, then an 8-byte offset and an 8-byte size.
        const std::uint8_t* entry = area.data() + dataSize + std::uint64_t{i} * kResourceEntrySize;
        const auto id = static_cast<std::uint32_t>(ReadLe(entry, 4));
        const std::uint64_t offset = ReadLe(entry + 8, 8);
        const std::uint64_t size = ReadLe(entry + 16, 8);
        // Written as size > dataSize - offset so that offset + size cannot overflow.
        if (offset > dataSize || size > dataSize - offset) {
            return "resource " + std::to_string(id) + " lies outside the package data";
        }
        if (!seen.insert(id).second) {
            return "resource " + std::to_string(id) + " appears twice";
        }
        // Example: sizes 3 and 5 need offsets 0 and 3, and nextOffset ends at 8, which must equal
        // dataSize.
        if (offset != nextOffset) {
            return "resource " + std::to_string(id) + " does not follow the one before it";
        }
        nextOffset = offset + size;
        const auto first = area.begin() + static_cast<std::ptrdiff_t>(offset);
        resources.Set(id,
                      std::vector<std::uint8_t>(first, first + static_cast<std::ptrdiff_t>(size)));
    }
    if (nextOffset != dataSize) {
        return "the entry table does not describe the package data";
    }
    return {};
}

}  // namespace

// Part of the program's own bytes, so WhyNotOurProgram can search a file for it.
const char kProgramFileMark[] = "dorvel-isp program file: update packages are appended here";

// Empty when the path is an executable regular file with an ELF or PE header that contains
// kProgramFileMark; otherwise a message naming the first check that failed.
std::string WhyNotOurProgram(const std::string& path) {
    const FileKind kind = KindOf(path, true);
    if (kind == FileKind::kMissing) {
        return path + ": " + SystemErrorText(errno);
    }
    if (kind != FileKind::kRegular) {
        return path + " is not a regular file";
    }
    if (!IsExecutableFile(path)) {
        return path + " is not executable";
    }
    const UniqueFd file = OpenForReading(path);
    if (!file.IsOpen()) {
        return path + " cannot be read as a program file";
    }
    std::uint8_t magic[4] = {};
    if (!ReadExactly(file.get(), magic, sizeof magic, 0) || !HasProgramHeader(magic)) {
        return path + " is not a program (no ELF or PE header)";
    }
    // Searched in pieces that overlap by the mark's length, so that a mark across two pieces
    // is found.
    const std::size_t markLength = std::strlen(kProgramFileMark);
    std::vector<std::uint8_t> piece(1 << 20);
    const std::uint64_t size = FileLength(file.get());
    // Each read starts markLength bytes before the end of the previous one: with 1 MiB pieces the
    // second starts at 1 MiB - markLength, so a mark that began in the first piece is seen whole
    // in the second.
    for (std::uint64_t offset = 0; offset < size; offset += piece.size() - markLength) {
        const long got = ReadAt(file.get(), piece.data(), piece.size(), offset);
        if (got <= 0) {
            break;
        }
        const std::uint8_t* begin = piece.data();
        const std::uint8_t* end = begin + got;
        const auto* mark = reinterpret_cast<const std::uint8_t*>(kProgramFileMark);
        if (std::search(begin, end, mark, mark + markLength) != end) {
            return {};
        }
        // A short read means the end of the file was reached.
        if (static_cast<std::uint64_t>(got) < piece.size()) {
            break;
        }
    }
    return path + " is not a dorvel-isp program";
}

// A file that cannot be opened, or has no footer magic, gives the default result with no
// resources; a damaged one gives only its status and problem.
AppendedResources ReadAppendedResources(const std::string& path) {
    AppendedResources result;
    const UniqueFd file = OpenForReading(path);
    if (!file.IsOpen()) {
        return result;
    }
    const std::uint64_t fileSize = FileLength(file.get());
    // A signed file's certificate table follows the package, so the footer is looked for where the
    // table starts.
    result.certificates = FindPeCertificates(file.get(), fileSize);
    const std::uint64_t contentEnd =
        result.certificates ? result.certificates->tableStart : fileSize;
    result.executableSize = contentEnd;
    const std::optional<std::uint64_t> footerEnd = FooterEnd(file.get(), contentEnd);
    if (!footerEnd) {
        return result;
    }
    std::array<std::uint8_t, kResourceFooterSize> footerBytes{};
    if (!ReadExactly(file.get(), footerBytes.data(), footerBytes.size(),
                     *footerEnd - kResourceFooterSize)) {
        return result;
    }
    const std::uint64_t footerStart = *footerEnd - kResourceFooterSize;
    const Footer footer = DecodeFooter(footerBytes.data());
    if (std::string problem = CheckFooter(footer, footerStart); !problem.empty()) {
        return Damaged(std::move(problem));
    }
    // The data and entry table together, everything between packageStart and the footer.
    std::vector<std::uint8_t> area(static_cast<std::size_t>(footerStart - footer.packageStart));
    if (!ReadExactly(file.get(), area.data(), area.size(), footer.packageStart)) {
        return Damaged("the package cannot be read");
    }
    // The CRC covers data and table only, as BuildResourceTrailer computes it before appending the
    // footer.
    if (Crc32(area.data(), area.size()) != footer.crc) {
        return Damaged("CRC-32 does not match");
    }
    if (std::string problem = DecodeEntries(area, footer.entryCount, result.resources);
        !problem.empty()) {
        return Damaged(std::move(problem));
    }
    result.status = TrailerStatus::kValid;
    // With a valid package the program proper ends where the package starts, so a rewrite drops
    // the old package instead of stacking a new one on it.
    result.executableSize = footer.packageStart;
    return result;
}

ExecutableResourceSource::ExecutableResourceSource(const std::string& path)
    : ExecutableResourceSource(path, std::cerr) {}

ExecutableResourceSource::ExecutableResourceSource(const std::string& path,
                                                   std::ostream& diagnostics) {
    AppendedResources read = ReadAppendedResources(path);
    m_status = read.status;
    // A damaged package leaves m_resources empty, so Find answers nothing, while m_status still
    // tells the caller why.
    if (m_status == TrailerStatus::kDamaged) {
        diagnostics << "dorvel-isp: the update package in " << path << " is damaged ("
                    << read.problem << "); running without it\n";
        return;
    }
    m_resources = std::move(read.resources);
}

std::optional<std::span<const std::uint8_t>> ExecutableResourceSource::Find(
    std::uint32_t id) const {
    return m_resources.Find(id);
}

// The map yields ids in ascending order, so the data is laid back to back from offset 0 in table
// order, exactly as DecodeEntries requires; packageStart is executableSize, which holds only when
// the trailer is written right after that many bytes of the program.
std::vector<std::uint8_t> BuildResourceTrailer(
    std::uint64_t executableSize,
    const std::map<std::uint32_t, std::vector<std::uint8_t>>& resources) {
    std::vector<std::uint8_t> trailer;
    std::vector<std::uint8_t> table;
    for (const auto& [id, bytes] : resources) {
        AppendLe(table, id, 4);
        AppendLe(table, 0, 4);
        AppendLe(table, trailer.size(), 8);
        AppendLe(table, bytes.size(), 8);
        trailer.insert(trailer.end(), bytes.begin(), bytes.end());
    }
    trailer.insert(trailer.end(), table.begin(), table.end());
    const std::uint32_t crc = Crc32(trailer.data(), trailer.size());
    AppendLe(trailer, executableSize, 8);
    AppendLe(trailer, resources.size(), 4);
    AppendLe(trailer, crc, 4);
    AppendLe(trailer, kResourceFormatVersion, 2);
    AppendLe(trailer, kResourceFooterSize, 2);
    // Four zero bytes, then the magic that FooterEnd looks for at the very end.
    AppendLe(trailer, 0, 4);
    trailer.insert(trailer.end(), std::begin(kResourceMagic), std::end(kResourceMagic));
    return trailer;
}

namespace {

std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + SystemErrorText(errno);
}

// A file that is not there is the user's to name again; any other refusal is the system's.
Status OpenError(const std::string& what, const std::string& path) {
    // Reads errno, so it must be called right after the failed call, before anything else can
    // change it.
    const StatusKind kind = errno == ENOENT ? StatusKind::kNotFound : StatusKind::kIo;
    return Status::Fail(kind, SystemError(what, path));
}

// Copies the first `count` bytes of `from` to `to`.
bool CopyPrefix(int from, int to, std::uint64_t count) {
    std::vector<std::uint8_t> buffer(1 << 20);
    std::uint64_t done = 0;
    while (done < count) {
        const auto chunk =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), count - done));
        if (!ReadExactly(from, buffer.data(), chunk, done) || !WriteAll(to, buffer.data(), chunk)) {
            return false;
        }
        done += chunk;
    }
    return true;
}

}  // namespace

Status WriteExecutableWithResources(
    const std::string& executablePath, const std::string& outPath,
    const std::map<std::uint32_t, std::vector<std::uint8_t>>& resources) {
    // A valid or absent package leaves executableSize at the end of the program proper, before any
    // old package or certificate table.
    const AppendedResources existing = ReadAppendedResources(executablePath);
    if (existing.status == TrailerStatus::kDamaged) {
        return Status::Format("The program " + executablePath +
                              " carries a damaged update package (" + existing.problem +
                              "); use a program file without a package.");
    }
    const UniqueFd input = OpenForReading(executablePath);
    if (!input.IsOpen()) {
        // EISDIR and EINVAL: a folder, FIFO or device, which no program file is.
        return errno == EISDIR || errno == EINVAL
                   ? Status::BadInput("The program " + executablePath + " is not a program file.")
                   : OpenError("Cannot open", executablePath);
    }
    // An empty file has neither a program header nor a package and cannot be a program.
    if (FileLength(input.get()) == 0) {
        return Status::BadInput("The program " + executablePath + " is not a program file.");
    }
    // Only a regular file is ever replaced: renamed over a device node or a FIFO, the package
    // would take the place of a system's /dev/null.
    if (const FileKind kind = KindOf(outPath, false);
        kind != FileKind::kMissing && kind != FileKind::kRegular) {
        return Status::BadInput("Will not write " + outPath + ": it is " + FileKindText(kind) +
                                "; name a new file or a regular file to replace.");
    }
    std::string temporary;
    // Created in the output's folder under a dot-prefixed name, so the finished file can be moved
    // over outPath only once it is complete and synced.
    UniqueFd output =
        CreateTemporaryFile(FolderOf(outPath), "." + FileNameOf(outPath) + ".", temporary);
    if (!output.IsOpen()) {
        return OpenError("Cannot create a file beside", outPath);
    }
    const std::vector<std::uint8_t> trailer =
        BuildResourceTrailer(existing.executableSize, resources);
    // A signature of the program no longer holds once the package changes: the copy leaves out
    // the certificate table and its directory entry, and the updater is signed afterwards.
    static constexpr std::uint8_t kNoDirectory[8] = {};
    // Stops at the first failing step. The directory entry lies within the copied prefix, so it is
    // zeroed after the copy; mode 0755 makes the result executable.
    const bool written =
        CopyPrefix(input.get(), output.get(), existing.executableSize) &&
        WriteAll(output.get(), trailer.data(), trailer.size()) &&
        (!existing.certificates || WriteAt(output.get(), kNoDirectory, sizeof kNoDirectory,
                                           existing.certificates->directoryEntry)) &&
        SetFileMode(output.get(), 0755) && SyncFile(output.get());
    // Taken before Close, which could change errno.
    const std::string writeError = written ? std::string() : SystemError("Cannot write", temporary);
    // The output is closed on every path, and the temporary file is removed whenever closing,
    // writing or the move fails.
    if (!output.Close() || !written || !MoveOverFile(temporary, outPath)) {
        const std::string error =
            writeError.empty() ? SystemError("Cannot write", outPath) : writeError;
        RemoveFile(temporary);
        return Status::Io(error);
    }
    return Status::Ok();
}

}  // namespace dorvel
