#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/atomic_file.h"
#include "config/config_result.h"
#include "config/ini_document.h"

namespace dorvel {

// Longest setting text: Windows' 260-character profile buffers, less the terminator.
inline constexpr size_t kIniTextLimit = 259;

// Read-only view of one INI file with the reading rules that settings files rely on: UTF-16
// (with byte order mark) or UTF-8 (with or without one); section and key names matched without
// regard to letter case; the first section and the first key of a name win; blanks around a
// value dropped. A missing or unreadable file reads as if every key were missing.
class IniFile {
public:
    static IniFile Load(const std::string& path);
    static IniFile FromBytes(std::string bytes);

    bool exists() const { return m_exists; }

    // The value as written (surrounding blanks and one pair of enclosing quotes removed).
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;

    // Text value, at most kIniTextLimit UTF-16 units; fallback when the key is missing.
    std::string GetString(std::string_view section, std::string_view key,
                          std::string_view fallback = {}) const;

    // Profile integer (ParseProfileInt); fallback when the key is missing or its value empty.
    int32_t GetInt(std::string_view section, std::string_view key, int32_t fallback = 0) const;

    // Hexadecimal-aware integer of a text value; 0 when missing or not a number.
    int32_t GetHexAwareInt(std::string_view section, std::string_view key) const;

private:
    IniDocument m_document;
    bool m_exists = false;
};

// Sets one key of an INI file and keeps everything else byte for byte: the other lines, comments,
// order, line endings and the file's encoding. A missing section or key is added; a missing file
// is created (UTF-8, CR LF). The file is replaced atomically; a failure is returned, never hidden.
ConfigResult WriteIniString(const std::string& path, std::string_view section, std::string_view key,
                            std::string_view value, const BeforeRenameHook& beforeRename = {});

}  // namespace dorvel
