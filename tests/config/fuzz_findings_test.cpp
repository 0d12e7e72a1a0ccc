// Inputs that the fuzz targets (tests/fuzz) found mishandled, kept as regression cases.

#include <gtest/gtest.h>

#include <string>

#include "config/ini_file.h"
#include "test_support.h"

namespace dorvel {
namespace {

std::string Utf16Be(const std::string& ascii) {
    std::string out = "\xFE\xFF";
    for (const char c : ascii) {
        out += '\0';
        out += c;
    }
    return out;
}

// A UTF-16 file cut after an odd number of bytes. Text added at its end used to start in the
// middle of a code unit: the write reported success, and the key could not be read back. The
// half unit must not become part of the last line either (it would change a section name).
TEST(IniFindings, KeyAddedToAUtf16FileEndingInHalfAUnitReadsBack) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"UTF-16BE, only the half unit", "\xFE\xFF\x87"},
        {"UTF-16LE, half unit after another section", test::Utf16Le("[A]\r\n") + "A"},
        {"UTF-16LE, half unit ending the section", test::Utf16Le("[Rolling Code]\r\nStep=1") + "1"},
        {"UTF-16BE, half unit after an unclosed section name",
         Utf16Be("; notes\r\n[Rolling Code") + std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const std::string path = dir / "app.INI";
        test::WriteFile(path, c.bytes);
        ASSERT_TRUE(WriteIniString(path, "Rolling Code", "Count", "00c0ffee").ok()) << c.name;
        const IniFile ini = IniFile::Load(path);
        EXPECT_EQ(ini.Find("Rolling Code", "Count"), std::optional<std::string>("00c0ffee"))
            << c.name;
    }
}

}  // namespace
}  // namespace dorvel
