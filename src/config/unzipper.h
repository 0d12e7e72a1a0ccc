#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_result.h"

namespace dorvel {

struct UnzipEntryInfo {
    std::string name;  // every '/' turned into '\'
    std::string comment;
    uint32_t versionMadeBy = 0;
    uint32_t versionNeeded = 0;
    uint32_t flags = 0;
    uint32_t compressionMethod = 0;
    uint32_t dosDateTime = 0;  // MS-DOS date in the high 16 bits, time in the low 16 bits
    uint32_t crc32 = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint32_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    bool folder = false;  // the name ends with a separator
};

// Bounds that keep a hostile archive from filling the disk.
inline constexpr uint64_t kUnzipEntrySizeLimit = 64ULL << 20U;
inline constexpr uint64_t kUnzipTotalSizeLimit = 256ULL << 20U;
inline constexpr unsigned kUnzipEntryCountLimit = 4096;
inline constexpr size_t kUnzipNameLimit = 259;

// The folder components an entry name may be written to: both '/' and '\' separate, empty and "."
// components are dropped. None for a name that could leave the unpack folder or is not a file
// name: absolute, with a drive letter, with a ".." component, too long, or with nothing left.
std::optional<std::vector<std::string>> SafeEntryPath(std::string_view name);

// Reads a zip archive entry by entry and unpacks it below a folder. Unpacking never leaves that
// folder: unsafe names are refused, and no symbolic link found below the folder is followed.
// Entries are checked against their CRC; oversized entries and archives are refused.
class CUnzipper {
public:
    explicit CUnzipper(const std::string& zipPath = {});  // empty: nothing opened
    virtual ~CUnzipper();
    CUnzipper(const CUnzipper&) = delete;
    CUnzipper& operator=(const CUnzipper&) = delete;

    bool IsOpen() const { return m_archive != nullptr; }
    bool CloseArchive();
    unsigned GetEntryCount() const;
    bool GetEntryInfo(UnzipEntryInfo& info) const;
    bool MoveToFirstEntry();
    bool MoveToNextEntry();

    // Writes the current entry below folder (empty: the archive's path without its extension),
    // keeping the entry's folders unless flattenPaths. A folder entry writes nothing.
    ConfigResult ExtractCurrentEntry(const std::string& folder = {}, bool flattenPaths = false);

    // Every entry in archive order; the first failing entry stops the run, the entries before it
    // stay on disk.
    ConfigResult ExtractAll(const std::string& folder, bool flattenPaths);

    const std::string& defaultOutputFolder() const { return m_defaultFolder; }

private:
    ConfigResult WriteEntry(const std::string& root, const std::vector<std::string>& path,
                            const UnzipEntryInfo& info);

    void* m_archive = nullptr;  // minizip's unzFile
    std::string m_defaultFolder;
};

}  // namespace dorvel
