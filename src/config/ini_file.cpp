/*
 * IniFile wraps a parsed IniDocument and answers typed lookups through the document's Find. It
 * copies, cuts or parses the result as each getter needs. WriteIniString works without an IniFile:
 * it reads the current bytes, applies WithValue and hands the result to the atomic replace.
 */
#include "config/ini_file.h"

#include <cerrno>

#include "config/atomic_file.h"
#include "config/number_parse.h"
#include "config/text_encoding.h"
#include "platform/file.h"

namespace dorvel {
namespace {

// Far above any settings file; a larger file is not taken for one.
constexpr size_t kIniFileLimit = 16U << 20U;

}  // namespace

IniFile IniFile::Load(const std::string& path) {
    auto bytes = ReadFileBytes(path, kIniFileLimit);
    if (!bytes) {
        // When ReadFileBytes gives nothing, the empty IniFile has exists() false and an empty
        // document, so every lookup finds nothing.
        return IniFile();
    }
    return FromBytes(std::move(*bytes));
}

IniFile IniFile::FromBytes(std::string bytes) {
    IniFile file;
    file.m_document = IniDocument::Parse(std::move(bytes));
    file.m_exists = true;
    return file;
}

std::optional<std::string> IniFile::Find(std::string_view section, std::string_view key) const {
    const auto value = m_document.Find(section, key);
    if (!value) {
        return std::nullopt;
    }
    return std::string(*value);
}

std::string IniFile::GetString(std::string_view section, std::string_view key,
                               std::string_view fallback) const {
    const auto value = m_document.Find(section, key);
    // The fallback is cut to the same limit as a found value.
    return CutToUtf16Units(value ? *value : fallback, kIniTextLimit);
}

int32_t IniFile::GetInt(std::string_view section, std::string_view key, int32_t fallback) const {
    const auto value = m_document.Find(section, key);
    // Only a missing or empty value uses the fallback. Text such as "abc" still goes to
    // ParseProfileInt, which gives 0.
    if (!value || value->empty()) {
        return fallback;
    }
    return ParseProfileInt(*value);
}

int32_t IniFile::GetHexAwareInt(std::string_view section, std::string_view key) const {
    // The value passes through GetString, so it is cut to kIniTextLimit units before parsing. A
    // missing key gives empty text, no number and then 0.
    return ParseHexAwareInt(GetString(section, key)).value_or(0);
}

ConfigResult WriteIniString(const std::string& path, std::string_view section, std::string_view key,
                            std::string_view value, const BeforeRenameHook& beforeRename) {
    std::string bytes;
    if (KindOf(path, true) != FileKind::kMissing) {
        auto existing = ReadFileBytes(path, kIniFileLimit);
        if (!existing) {
            return ConfigResult::Io("Cannot read " + path);
        }
        bytes = std::move(*existing);
    } else if (errno != ENOENT) {
        return ConfigResult::Io("Cannot read " + path + ": " + SystemErrorText(errno));
    }
    const IniDocument document = IniDocument::Parse(std::move(bytes));
    const std::string changed = document.WithValue(section, key, value);
    // Bytes identical to the current file skip the replace, so the file is left as it is.
    if (changed == document.bytes() && !document.bytes().empty()) {
        return ConfigResult::Ok();
    }
    return ReplaceFileAtomically(path, changed, beforeRename);
}

}  // namespace dorvel
