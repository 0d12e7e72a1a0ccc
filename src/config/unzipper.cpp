/*
 * Unpacks a zip archive opened through minizip into a folder, one entry at a time. The archive
 * handle's current entry is state shared by every method: MoveToFirstEntry must come before
 * GetEntryInfo or ExtractCurrentEntry, and ExtractAll advances it itself. ExtractAll checks the
 * entry count, adds up the declared sizes and hands each entry to ExtractCurrentEntry.
 * ExtractCurrentEntry refuses unsafe names (SafeEntryPath) and oversized entries, then calls
 * WriteEntry. WriteEntry streams the data in chunks, counts the real bytes and removes its partial
 * file on any failure.
 */
#include "config/unzipper.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "image/zip_file_io.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "platform/paths.h"

namespace dorvel {
namespace {

// Bytes read from an entry per call; also the size of WriteEntry's stack buffer.
constexpr size_t kChunkSize = 2048;

// m_archive is kept as void*; this turns it back into minizip's handle type.
unzFile Archive(void* handle) {
    return static_cast<unzFile>(handle);
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Catches names such as "C:x" and "C:\x", which are relative to or rooted on another drive.
bool HasDriveLetter(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// Every refusal is reported as a format error carrying the entry's name.
ConfigResult Refuse(const std::string& name, const std::string& why) {
    return ConfigResult::Format("Cannot unpack " + name + ": " + why);
}

}  // namespace

// Trace: "a/./b\c" gives {"a","b","c"}, "a//b" gives {"a","b"}, "a/../b" gives none. A ".."
// component is refused wherever it stands, including as the last one.
std::optional<std::vector<std::string>> SafeEntryPath(std::string_view name) {
    if (name.empty() || name.size() > kUnzipNameLimit || IsSeparator(name.front()) ||
        HasDriveLetter(name)) {
        return std::nullopt;
    }
    std::vector<std::string> parts;
    std::string current;
    const auto take = [&]() {
        if (current == "..") {
            return false;
        }
        if (!current.empty() && current != ".") {
            parts.push_back(current);
        }
        current.clear();
        return true;
    };
    for (const char c : name) {
        if (!IsSeparator(c)) {
            current += c;
        } else if (!take()) {
            return std::nullopt;
        }
    }
    // The last component has no separator after it, so it is taken here. A name that leaves
    // nothing, such as "." or "./", gives none.
    if (!take() || parts.empty()) {
        return std::nullopt;
    }
    return parts;
}

CUnzipper::CUnzipper(const std::string& zipPath) {
    if (zipPath.empty()) {
        return;
    }
    m_archive = OpenZipForReading(zipPath);
    if (m_archive == nullptr) {
        return;
    }
    // Default folder: "D:\pkg\fw.zip" gives "D:\pkg\fw". For "dir.v2\archive" the dot comes before
    // the last separator, so the whole path is kept.
    const size_t slash = LastSeparator(zipPath);
    const size_t dot = zipPath.find_last_of('.');
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    m_defaultFolder = hasExtension ? zipPath.substr(0, dot) : zipPath;
}

CUnzipper::~CUnzipper() {
    CloseArchive();
}

bool CUnzipper::CloseArchive() {
    if (m_archive == nullptr) {
        return false;
    }
    // Any open entry is closed first; the result is ignored because usually none is open.
    unzCloseCurrentFile(Archive(m_archive));
    const bool closed = unzClose(Archive(m_archive)) == UNZ_OK;
    m_archive = nullptr;
    return closed;
}

unsigned CUnzipper::GetEntryCount() const {
    unz_global_info64 info{};
    if (m_archive == nullptr || unzGetGlobalInfo64(Archive(m_archive), &info) != UNZ_OK) {
        return 0;
    }
    // minizip counts entries in 64 bits; counts above the unsigned range are clamped rather than
    // wrapped.
    return static_cast<unsigned>(std::min<ZPOS64_T>(info.number_entry, 0xFFFFFFFFU));
}

bool CUnzipper::GetEntryInfo(UnzipEntryInfo& info) const {
    if (m_archive == nullptr) {
        return false;
    }
    unz_file_info64 raw{};
    // The length test below relies on size_filename, not on what fits here, to detect an over-long
    // name.
    char name[kUnzipNameLimit + 2] = {};
    char comment[256] = {};
    if (unzGetCurrentFileInfo64(Archive(m_archive), &raw, name, sizeof name, nullptr, 0, comment,
                                sizeof comment) != UNZ_OK) {
        return false;
    }
    // A name too long for the buffer would be cut to another name; keep it unusable instead.
    info.name = raw.size_filename > kUnzipNameLimit ? std::string(kUnzipNameLimit + 1, '?')
                                                    : std::string(name);
    // Names are handed on with backslashes; the folder test below and SafeEntryPath both depend on
    // this.
    std::replace(info.name.begin(), info.name.end(), '/', '\\');
    info.comment = comment;
    info.versionMadeBy = static_cast<uint32_t>(raw.version);
    info.versionNeeded = static_cast<uint32_t>(raw.version_needed);
    info.flags = static_cast<uint32_t>(raw.flag);
    info.compressionMethod = static_cast<uint32_t>(raw.compression_method);
    info.dosDateTime = static_cast<uint32_t>(raw.dosDate);
    info.crc32 = static_cast<uint32_t>(raw.crc);
    info.compressedSize = raw.compressed_size;
    info.uncompressedSize = raw.uncompressed_size;
    info.internalAttributes = static_cast<uint32_t>(raw.internal_fa);
    info.externalAttributes = static_cast<uint32_t>(raw.external_fa);
    info.folder = !info.name.empty() && info.name.back() == '\\';
    return true;
}

bool CUnzipper::MoveToFirstEntry() {
    return m_archive != nullptr && unzGoToFirstFile(Archive(m_archive)) == UNZ_OK;
}

bool CUnzipper::MoveToNextEntry() {
    return m_archive != nullptr && unzGoToNextFile(Archive(m_archive)) == UNZ_OK;
}

ConfigResult CUnzipper::ExtractCurrentEntry(const std::string& folder, bool flattenPaths) {
    if (m_archive == nullptr) {
        return ConfigResult::NotFound("No archive is open");
    }
    // An empty folder falls back to the path given to the constructor, minus its extension.
    const std::string root = folder.empty() ? m_defaultFolder : folder;
    if (!EnsureFolder(root)) {
        return ConfigResult::Io("Cannot create the folder " + root);
    }
    UnzipEntryInfo info;
    if (!GetEntryInfo(info)) {
        return ConfigResult::Format("Cannot read the archive's entry list");
    }
    // A folder entry returns Ok before its name is checked; nothing is written for it.
    if (info.folder) {
        return ConfigResult::Ok();
    }
    auto path = SafeEntryPath(info.name);
    if (!path) {
        return Refuse(info.name, "the name leads outside the folder");
    }
    // Checks the size the entry declares. WriteEntry also counts the bytes actually inflated,
    // because the declared size need not match the data.
    if (info.uncompressedSize > kUnzipEntrySizeLimit) {
        return Refuse(info.name, "the entry is too large");
    }
    // Only the last component is kept, so "a\x.bin" and "b\x.bin" both target root\x.bin.
    if (flattenPaths) {
        path = std::vector<std::string>{path->back()};
    }
    return WriteEntry(root, *path, info);
}

ConfigResult CUnzipper::WriteEntry(const std::string& root, const std::vector<std::string>& path,
                                   const UnzipEntryInfo& info) {
    std::string why;
    // On failure CreateFileBelow puts the reason into why.
    UniqueFd file = CreateFileBelow(root, path, why);
    if (!file.IsOpen()) {
        return Refuse(info.name, why);
    }
    // Every failure after the file was created closes it and removes it, so no truncated file is
    // left behind.
    const auto discard = [&](const std::string& reason) {
        file.Close();
        RemoveFileBelow(root, path);
        return Refuse(info.name, reason);
    };
    if (unzOpenCurrentFile(Archive(m_archive)) != UNZ_OK) {
        return discard("the entry cannot be read");
    }
    char buffer[kChunkSize];
    uint64_t total = 0;
    int got = 0;
    // unzReadCurrentFile returns the bytes read, 0 at the end, or a negative error; got is kept
    // for the test after the loop.
    while ((got = unzReadCurrentFile(Archive(m_archive), buffer, kChunkSize)) > 0) {
        total += static_cast<uint64_t>(got);
        // A chunk that pushes the running total past 64 MiB is refused before it is written. The
        // file therefore holds at most the limit.
        if (total > kUnzipEntrySizeLimit) {
            unzCloseCurrentFile(Archive(m_archive));
            return discard("the entry is too large");
        }
        if (!WriteAll(file.get(), buffer, static_cast<size_t>(got))) {
            // errno is saved before the minizip call that follows can change it.
            const int error = errno;
            unzCloseCurrentFile(Archive(m_archive));
            return discard(SystemErrorText(error));
        }
    }
    // The entry must be closed before its result is judged: a CRC mismatch only shows up as the
    // close result, after all the data has been read.
    const int closed = unzCloseCurrentFile(Archive(m_archive));
    if (got < 0) {
        return discard("the entry's data is damaged");
    }
    if (closed == UNZ_CRCERROR) {
        return discard("the entry's CRC does not match its data");
    }
    if (closed != UNZ_OK) {
        return discard("the entry's data is damaged");
    }
    SetFileTimesFromDos(file.get(), info.dosDateTime);  // date 0 (the usual) leaves the times
    // A failed close, for example a write error reported late, also removes the file.
    if (!file.Close()) {
        const int error = errno;
        RemoveFileBelow(root, path);
        return Refuse(info.name, SystemErrorText(error));
    }
    return ConfigResult::Ok();
}

ConfigResult CUnzipper::ExtractAll(const std::string& folder, bool flattenPaths) {
    // A null archive is reported as kFormat; a folder that is empty or cannot be created is
    // reported as kIo.
    if (m_archive == nullptr || folder.empty() || !EnsureFolder(folder)) {
        // An archive that did not open is a file that is no zip; a folder is the system's.
        return ConfigResult::Fail(
            m_archive == nullptr ? StatusKind::kFormat : StatusKind::kIo,
            "No archive is open or the folder " + folder + " cannot be created");
    }
    // The count comes from the archive's global info, checked once before anything is written.
    const unsigned count = GetEntryCount();
    if (count == 0) {
        return ConfigResult::Format("The archive has no entries");
    }
    if (count > kUnzipEntryCountLimit) {
        return ConfigResult::Format("The archive has too many entries");
    }
    if (!MoveToFirstEntry()) {
        return ConfigResult::Format("Cannot read the archive's entry list");
    }
    // total adds up declared sizes before each entry is written. An entry whose info cannot be
    // read adds nothing here, and ExtractCurrentEntry then fails on it.
    uint64_t total = 0;
    unsigned extracted = 0;
    for (;;) {
        UnzipEntryInfo info;
        if (GetEntryInfo(info)) {
            total += info.uncompressedSize;
        }
        if (total > kUnzipTotalSizeLimit) {
            return ConfigResult::Format("The archive is too large");
        }
        ConfigResult result = ExtractCurrentEntry(folder, flattenPaths);
        if (!result) {
            return result;
        }
        // unzGoToNextFile is called directly, not through MoveToNextEntry, so that the end of the
        // list can be told apart from an error.
        const int next = unzGoToNextFile(Archive(m_archive));
        if (next == UNZ_END_OF_LIST_OF_FILE) {
            return ConfigResult::Ok();
        }
        // This caps the loop even if the global count is wrong. With exactly 4096 entries the move
        // after the 4096th reports the end; one more entry would make extracted reach 4096 and
        // stop the run.
        if (next != UNZ_OK || ++extracted >= kUnzipEntryCountLimit) {
            return ConfigResult::Format("Cannot read the archive's entry list");
        }
    }
}

}  // namespace dorvel
