// pack with settings that lack texts, places or pictures: one warning line on stderr for each
// thing the window will make up for, and the package is written all the same.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_files.h"
#include "cli_process.h"

namespace dorvel::test {
namespace {

// A 24-bit Windows bitmap header claiming width x height, followed by `pixelBytes` bytes.
std::vector<uint8_t> Bitmap(int32_t width, int32_t height, size_t pixelBytes) {
    std::vector<uint8_t> bytes(54 + pixelBytes, 0x40);
    const auto put32 = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
        }
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, static_cast<uint32_t>(bytes.size()));
    put32(6, 0);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    bytes[26] = 1;  // planes
    bytes[27] = 0;
    bytes[28] = 24;  // bits a pixel
    bytes[29] = 0;
    put32(30, 0);  // no compression
    return bytes;
}

// Every picture of a skin, each a small valid bitmap (4 x 4 pixels, 16 bytes a row).
void WriteAllPictures(const Scratch& dir) {
    for (const char* name : {"Background.bmp", "Start.bmp", "Start_Mo.bmp", "Start_d.bmp",
                             "Exit.bmp", "Exit_mo.bmp"}) {
        dir.Write(std::string("settings/Image/") + name, Bitmap(4, 4, 4 * 12));
    }
}

const char kCompleteIni[] =
    "[UISettings]\r\nISPTitle=Line 3\r\nISPStartMSG=Go\r\nISPSuccessMSG=Done\r\nISPFailMSG=Bad\r\n"
    "ISPMSGFontColorR=255\r\nISPMSGFontColorG=255\r\nISPMSGFontColorB=0\r\n"
    "ISPMSGFontColorSize=25\r\nStartButtonString=Start\r\nDeviceButtonString=Info\r\n"
    "ISPProgramText=Press Start\r\n"
    "[StartButtonInfo]\r\nStartY=225\r\nWidth=162\r\nHeight=47\r\n"
    "[ExitButtonInfo]\r\nStartX=516\r\nStartY=0\r\nWidth=16\r\nHeight=16\r\n"
    "[ProgressInfo]\r\nStartX=30\r\nStartY=190\r\nWidth=472\r\nHeight=20\r\n"
    "[ProgramMessageInfo]\r\nStartX=40\r\nStartY=46\r\n"
    "[WarningMessage1Info]\r\nStartX=17\r\nStartY=150\r\n"
    "[WarningMessage2Info]\r\nStartX=27\r\nStartY=100\r\n";

std::vector<std::string> WarningLines(const std::string& err) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < err.size()) {
        const size_t end = std::min(err.find('\n', start), err.size());
        const std::string line = err.substr(start, end - start);
        if (line.rfind("warning: ", 0) == 0) {
            lines.push_back(line);
        }
        start = end + 1;
    }
    return lines;
}

ProcessRun Pack(const Scratch& dir) {
    return RunCli({"pack", "--gui", CliPath(), "--chip", "KR32M3x", "--firmware",
                   SourcePath("examples/firmware/KR32M3x-sample.hex"), "--settings",
                   dir.Path("settings"), "--out", dir.Path("updater")});
}

bool AnyLineHas(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    });
}

TEST(PackWarnings, CompleteSettingsPackWithoutWarnings) {
    Scratch dir;
    dir.Write("settings/UISettings.ini", kCompleteIni);
    WriteAllPictures(dir);
    const ProcessRun run = Pack(dir);
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(WarningLines(run.err).empty()) << run.err;
}

TEST(PackWarnings, EachMissingKeyAndPictureIsNamedAndThePackageIsWritten) {
    Scratch dir;
    // No Start places, no Exit section, no success text; a zero width that is there is the
    // author's choice and no warning.
    std::string ini = kCompleteIni;
    for (const std::string cut : {"StartY=225\r\nWidth=162\r\n", "ISPSuccessMSG=Done\r\n",
                                  "[ExitButtonInfo]\r\nStartX=516\r\nStartY=0\r\nWidth=16\r\n"
                                  "Height=16\r\n"}) {
        ini.erase(ini.find(cut), cut.size());
    }
    ini.replace(ini.find("Width=472"), 9, "Width=0");
    dir.Write("settings/UISettings.ini", ini);
    WriteAllPictures(dir);
    std::filesystem::remove(dir.Path("settings/Image/Exit_mo.bmp"));
    dir.Write("settings/Image/Background.bmp", Bitmap(30000, 30000, 16));
    dir.Write("settings/Image/Start.bmp", Bitmap(4, 4, 10));  // cut short
    dir.Write("settings/Image/Start_d.bmp", std::string("not a picture"));

    const ProcessRun run = Pack(dir);
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(std::filesystem::exists(dir.Path("updater")));
    const std::vector<std::string> lines = WarningLines(run.err);
    for (const char* expected :
         {"StartButtonInfo/StartY", "StartButtonInfo/Width", "UISettings/ISPSuccessMSG",
          "ExitButtonInfo/StartX", "ExitButtonInfo/StartY", "ExitButtonInfo/Width",
          "ExitButtonInfo/Height", "Image/Exit_mo.bmp is missing",
          "Image/Background.bmp claims 30000 x 30000", "Image/Start.bmp is cut short",
          "Image/Start_d.bmp is not a Windows bitmap"}) {
        EXPECT_TRUE(AnyLineHas(lines, expected)) << expected << "\n" << run.err;
    }
    EXPECT_EQ(lines.size(), 11u) << run.err;  // nothing else: present keys, 0 included, are fine
    EXPECT_FALSE(AnyLineHas(lines, "ProgressInfo")) << run.err;
}

// A zip of one stored entry whose CRC-32 field is 0: any reader that checks it refuses it.
std::vector<uint8_t> ZipWithWrongCrc(const std::string& name, const std::string& data) {
    std::vector<uint8_t> zip;
    const auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            zip.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    };
    const auto size = static_cast<uint32_t>(data.size());
    const auto nameLength = static_cast<uint32_t>(name.size());
    put(0x04034b50, 4);  // local header
    put(20, 2), put(0, 2), put(0, 2), put(0, 2), put(0x21, 2), put(0, 4);
    put(size, 4), put(size, 4), put(nameLength, 2), put(0, 2);
    zip.insert(zip.end(), name.begin(), name.end());
    zip.insert(zip.end(), data.begin(), data.end());
    const auto directory = static_cast<uint32_t>(zip.size());
    put(0x02014b50, 4);  // central directory
    put(20, 2), put(20, 2), put(0, 2), put(0, 2), put(0, 2), put(0x21, 2), put(0, 4);
    put(size, 4), put(size, 4), put(nameLength, 2), put(0, 2), put(0, 2), put(0, 2), put(0, 2);
    put(0, 4), put(0, 4);
    zip.insert(zip.end(), name.begin(), name.end());
    const auto directorySize = static_cast<uint32_t>(zip.size()) - directory;
    put(0x06054b50, 4);  // end of central directory
    put(0, 2), put(0, 2), put(1, 2), put(1, 2), put(directorySize, 4), put(directory, 4), put(0, 2);
    return zip;
}

// Settings the window refuses to unpack would make an updater that never starts: pack refuses
// them and writes nothing.
TEST(PackWarnings, SettingsTheWindowRefusesMakeNoPackage) {
    Scratch dir;
    const std::string settings =
        dir.Write("settings.zip", ZipWithWrongCrc("Settings/UISettings.ini", kCompleteIni));
    const ProcessRun run = RunCli({"pack", "--gui", CliPath(), "--chip", "KR32M3x", "--firmware",
                                   SourcePath("examples/firmware/KR32M3x-sample.hex"), "--settings",
                                   settings, "--out", dir.Path("updater")});
    EXPECT_EQ(run.exitCode, 2) << Describe(run);
    EXPECT_NE(run.err.find("cannot be unpacked"), std::string::npos) << Describe(run);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("updater")));
}

}  // namespace
}  // namespace dorvel::test
