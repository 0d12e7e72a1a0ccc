// INI files arrive in settings archives and beside firmware images (the rolling-code
// definition). Every reading rule runs here on arbitrary bytes, and one key is written back the
// way the rolling counter is advanced.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "config/ini_file.h"
#include "config/number_parse.h"
#include "config/text_encoding.h"
#include "config/ui_settings.h"
#include "fuzz_support.h"

using namespace dorvel;

namespace {

// Byte 0 chooses how the rest becomes the file: as it is; as UTF-16LE with a byte order mark
// (so that plain text in the corpus reaches the UTF-16 reader); as UTF-8 with a byte order mark.
std::string MakeFile(uint8_t how, std::string_view text) {
    switch (how % 3) {
        case 1: {
            std::string bytes = "\xFF\xFE";
            for (const char16_t unit : Utf8ToUtf16(text)) {
                bytes += static_cast<char>(unit & 0xFF);
                bytes += static_cast<char>(unit >> 8);
            }
            return bytes;
        }
        case 2:
            return "\xEF\xBB\xBF" + std::string(text);
        default:
            return std::string(text);
    }
}

void CheckNumberParses(std::string_view text) {
    const auto wide = ParseHexAwareInt64(text);
    if (const auto id = ParseUsbId(text)) {
        fuzz::Require(wide && *wide == *id, "USB ID differs from its hexadecimal-aware value");
    }
    if (const auto narrow = ParseHexAwareInt(text)) {
        fuzz::Require(wide.has_value(), "32-bit parse found a number the wide parse did not");
    }
    if (const auto digits = ParseHexDigits(text)) {
        fuzz::Require(!text.empty() && text.size() <= 16, "hex digits of a wrong length accepted");
        for (const char c : text) {
            fuzz::Require(std::isxdigit(static_cast<unsigned char>(c)) != 0,
                          "a non-hex character accepted as a hex digit");
        }
        fuzz::Require(*digits == std::strtoull(std::string(text).c_str(), nullptr, 16),
                      "hex digits give a different value");
    }
    (void)ParseProfileInt(text);
}

void CheckReads(const IniFile& ini) {
    static const std::pair<const char*, const char*> kKeys[] = {
        {"UISettings", "ISPTitle"}, {"Rolling Code", "Count"},        {"Rolling Code", "Address"},
        {"SpecialPID0", "VID"},     {"UISettings", "CheckDeviceCmd"},
    };
    for (const auto& [section, key] : kKeys) {
        const std::string text = ini.GetString(section, key);
        fuzz::Require(Utf8ToUtf16(text).size() <= kIniTextLimit, "setting text over the limit");
        (void)ini.GetInt(section, key, -1);
        (void)ini.GetHexAwareInt(section, key);
        if (const auto raw = ini.Find(section, key)) {
            CheckNumberParses(*raw);
        }
    }
}

// Setting one key must leave a file in which that key reads back as written, in the file's own
// encoding, without changing another key.
void CheckWriteBack(const std::string& bytes) {
    const std::string path = fuzz::WriteScratchFile(
        "rolling.INI", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const IniFile before = IniFile::Load(path);
    const auto stepBefore = before.Find("Rolling Code", "Step");
    const ConfigResult written = WriteIniString(path, "Rolling Code", "Count", "00c0ffee");
    fuzz::Require(written.ok(), "writing a key failed", written.message());
    const IniFile after = IniFile::Load(path);
    fuzz::Require(after.Find("Rolling Code", "Count") == std::optional<std::string>("00c0ffee"),
                  "the written key does not read back");
    fuzz::Require(after.Find("Rolling Code", "Step") == stepBefore,
                  "writing one key changed another");
}

void CheckUiSettings(const std::string& bytes) {
    const std::string root = fuzz::ScratchFolder() + "/ui";
    static const bool made = [&root] {
        std::error_code error;
        std::filesystem::create_directories(root + "/SettingFiles/Settings", error);
        return !error;
    }();
    fuzz::Require(made, "settings folder cannot be made");
    fuzz::WriteScratchFile("ui/SettingFiles/Settings/UISettings.ini",
                           reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    fuzz::ScriptedPrompts prompts;
    const UiSettings settings = ReadUiSettings(root, prompts);
    fuzz::Require(settings.specialPids.size() <= static_cast<size_t>(kSpecialPidLimit),
                  "more special PIDs than the limit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string bytes = MakeFile(data[0], text);
    CheckNumberParses(text.substr(0, 40));
    CheckReads(IniFile::FromBytes(bytes));
    CheckWriteBack(bytes);
    CheckUiSettings(bytes);
    return 0;
}
