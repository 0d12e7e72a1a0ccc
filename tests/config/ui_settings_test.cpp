/*
 * Tests ReadUiSettings against a UTF-16LE UISettings.ini under SettingFiles/Settings in a scratch
 * root. The fixture gives each test a fresh root and a RecordingPrompts, and Read parses the file
 * on each call, so a test may rewrite the file between reads. Beyond the values themselves, the
 * tests cover which keys the file lacked and how RestoreMissingLookValues fills only the missing
 * look keys. They also cover how the settings folder, the file and the skin bitmaps are found
 * whatever their letter case.
 */
#include "config/ui_settings.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "test_support.h"

namespace dorvel {
namespace {

using test::RecordingPrompts;
using test::TempDir;
using test::Utf16Le;
using test::WriteFile;

class UiSettingsTest : public ::testing::Test {
protected:
    std::string SettingsFolder() const { return m_temp / "SettingFiles/Settings"; }
    void WriteSettings(const std::string& text) {
        WriteFile(SettingsFolder() + "/UISettings.ini", Utf16Le(text));
    }
    // The reader is given the root and finds the settings folder below it.
    UiSettings Read() { return ReadUiSettings(m_temp.path(), m_prompts); }

    TempDir m_temp;
    RecordingPrompts m_prompts;
};

TEST_F(UiSettingsTest, ReadsEveryKeyWithItsType) {
    WriteSettings(
        "[UISettings]\r\n"
        "ISPTitle=Updater\r\nISPStartMSG=Go\r\nISPSuccessMSG=Done\r\nISPFailMSG=Bad\r\n"
        "ISPMSGFontColorR=300\r\nISPMSGFontColorG=17\r\nISPMSGFontColorB=-1\r\n"
        "ISPMSGFontColorSize=18\r\nISPWarningMSG=Keep plugged\r\nISPWarningMSG2=Second\r\n"
        "ISPFWUpdatedMsg=Already\r\nStartButtonString=Run\r\nDeviceButtonString=Info\r\n"
        "ISPProgramText=Ready\r\nProgramOneTime=5\r\nCloseSetting=0 \r\nCurVersion=0x0109\r\n"
        "ACPowerCheck=2\r\nACPowerCheckWarningMsg=Plug in\r\nCheckDeviceCmd=AA55A55AFF0033CC\r\n"
        "CheckBootLoaderID=1\r\nDeviceChangeCheck=1\r\nShowMessageBox=1\r\nEnableCheckData=1\r\n"
        "CheckData=0x5A\r\n"
        "[StartButtonInfo]\r\nStartX=99\r\nStartY=200\r\nWidth=120\r\nHeight=40\r\n"
        "[ExitButtonInfo]\r\nStartX=500\r\nStartY=4\r\nWidth=30\r\nHeight=31\r\n"
        "[ProgressInfo]\r\nStartX=10\r\nStartY=250\r\nWidth=514\r\nHeight=12\r\n"
        "[ProgramMessageInfo]\r\nStartX=20\r\nStartY=150\r\nWidth=7\r\n"
        "[WarningMessage1Info]\r\nStartX=21\r\nStartY=170\r\n"
        "[WarningMessage2Info]\r\nStartX=22\r\nStartY=180\r\n");
    const UiSettings s = Read();
    EXPECT_EQ(s.title, "Updater");
    EXPECT_EQ(s.startMsg, "Go");
    EXPECT_EQ(s.successMsg, "Done");
    EXPECT_EQ(s.failMsg, "Bad");
    EXPECT_EQ(s.msgFontSize, 18);
    const Rgb colour = MessageColour(s);
    // MessageColour keeps the low 8 bits of each channel, so 300 gives 44 and -1 gives 255.
    EXPECT_EQ(colour.r, 44);  // 300 - 256
    EXPECT_EQ(colour.g, 17);
    EXPECT_EQ(colour.b, 255);
    EXPECT_EQ(s.warningText1, "Keep plugged");
    EXPECT_EQ(s.warningText2, "Second");
    EXPECT_EQ(s.programText, "Ready");
    EXPECT_EQ(s.updatedMsg, "Already");
    EXPECT_EQ(s.startButton, "Run");
    EXPECT_EQ(s.deviceButton, "Info");
    EXPECT_TRUE(s.programOneTime);
    // The trailing space in CloseSetting=0 does not stop it reading as 0.
    EXPECT_EQ(s.closeSetting, 0);
    // 0x0109 is read as hexadecimal: 1 x 256 + 9 = 265.
    EXPECT_EQ(s.curVersion, 265);
    EXPECT_FALSE(s.acPowerCheck);  // only 1 turns it on
    EXPECT_EQ(s.acWarning, "Plug in");
    EXPECT_EQ(s.checkDeviceCmd, "AA55A55AFF0033CC");
    EXPECT_TRUE(s.checkBootLoaderId);
    EXPECT_TRUE(s.deviceChangeCheck);
    EXPECT_TRUE(s.showMessageBox);
    EXPECT_TRUE(s.enableCheckData);
    EXPECT_EQ(s.checkData, 0x5A);
    // The Start button is centred: a StartX in the file is not read.
    EXPECT_EQ(s.layout.startButton.startX, 0);
    EXPECT_EQ(s.layout.startButton.startY, 200);
    EXPECT_EQ(s.layout.startButton.width, 120);
    EXPECT_EQ(s.layout.exitButton.startX, 500);
    EXPECT_EQ(s.layout.exitButton.height, 31);
    EXPECT_EQ(s.layout.progress.width, 514);
    EXPECT_EQ(s.layout.programMessage.startX, 20);
    EXPECT_EQ(s.layout.programMessage.width, 0);  // position only
    EXPECT_EQ(s.layout.warningMessage1.startY, 170);
    EXPECT_EQ(s.layout.warningMessage2.startX, 22);
    EXPECT_TRUE(m_prompts.messages.empty());
}

TEST_F(UiSettingsTest, FlagEdgeCases) {
    const struct {
        const char* line;
        bool UiSettings::*flag;
        bool expected;
    } cases[] = {
        {"ACPowerCheck=1", &UiSettings::acPowerCheck, true},
        {"ACPowerCheck=2", &UiSettings::acPowerCheck, false},
        {"ProgramOneTime=5", &UiSettings::programOneTime, true},
        {"ProgramOneTime=0", &UiSettings::programOneTime, false},
        {"CheckBootLoaderID=", &UiSettings::checkBootLoaderId, false},
        {"DeviceChangeCheck=0", &UiSettings::deviceChangeCheck, false},
    };
    for (const auto& c : cases) {
        WriteSettings(std::string("[UISettings]\r\n") + c.line + "\r\n");
        // Each case rewrites the whole file, so only its one line is present. ProgramOneTime is on
        // for any nonzero number, while ACPowerCheck needs exactly 1, and an empty value is off.
        EXPECT_EQ(Read().*c.flag, c.expected) << c.line;
    }
}

TEST_F(UiSettingsTest, CurVersionAcceptsHexDecimalAndEmpty) {
    // Hexadecimal with 0x and plain decimal both read; an empty value and non-numeric text both
    // read as 0.
    for (const auto& [text, value] : {std::pair{"0x0109", 265}, {"265", 265}, {"", 0}, {"v2", 0}}) {
        WriteSettings(std::string("[UISettings]\r\nCurVersion=") + text + "\r\n");
        EXPECT_EQ(Read().curVersion, value) << text;
    }
}

TEST_F(UiSettingsTest, MissingFileReplacesStartValuesWithMissingKeyResults) {
    const UiSettings before;
    EXPECT_EQ(before.startButton, "Start");
    EXPECT_EQ(before.msgFontSize, 25);
    EXPECT_TRUE(before.checkBootLoaderId);
    EXPECT_FALSE(before.programText.has_value());

    // Even with no file, the reader overwrites the constructor's start values. Texts become empty,
    // numbers 0 and flags false, and programText becomes an engaged empty string.
    const UiSettings s = Read();
    EXPECT_EQ(s.startButton, "");
    EXPECT_EQ(s.startMsg, "");
    EXPECT_EQ(s.msgFontSize, 0);
    EXPECT_EQ(s.msgColorR, 0);
    EXPECT_FALSE(s.checkBootLoaderId);
    EXPECT_EQ(s.programText, "");
    EXPECT_EQ(s.layout.startButton.width, 0);
    EXPECT_EQ(s.bitmaps.background, "");
    EXPECT_TRUE(s.specialPids.empty());
}

// Reading stays as it was; what is new is knowing which keys were not there, so that the window
// can make up for exactly those.
TEST_F(UiSettingsTest, MissingKeysAreKnownAndPresentOnesKeepTheirValues) {
    WriteSettings(
        "[UISettings]\r\nISPStartMSG=\r\nISPFailMSG=Bad\r\nISPMSGFontColorR=0\r\n"
        "ProgramOneTime=1\r\n"
        "[StartButtonInfo]\r\nStartY=0\r\nWidth=0\r\n"
        "[ProgressInfo]\r\nStartX=30\r\nStartY=190\r\nWidth=472\r\nHeight=20\r\n");
    // Not const, because RestoreMissingLookValues changes it below.
    UiSettings s = Read();
    EXPECT_TRUE(s.fileFound);
    EXPECT_EQ(s.successMsg, "");  // the missing-key result, as ever
    EXPECT_EQ(s.layout.startButton.height, 0);

    // MissingLookKeys names each missing key as Section/Key and lists only look keys. Behaviour
    // keys such as CheckBootLoaderID are left out even when missing, though IsKeyMissing still
    // reports them.
    const std::vector<std::string> look = MissingLookKeys(s);
    for (const char* key :
         {"UISettings/ISPSuccessMSG", "UISettings/ISPMSGFontColorG", "UISettings/StartButtonString",
          "StartButtonInfo/Height", "ExitButtonInfo/StartX", "WarningMessage2Info/StartY"}) {
        EXPECT_NE(std::find(look.begin(), look.end(), key), look.end()) << key;
    }
    // Present keys are never missing, whatever their value; behaviour keys are not looks.
    for (const char* key :
         {"UISettings/ISPStartMSG", "UISettings/ISPMSGFontColorR", "StartButtonInfo/StartY",
          "StartButtonInfo/Width", "ProgressInfo/Width", "UISettings/ProgramOneTime",
          "UISettings/CheckBootLoaderID", "StartButtonInfo/StartX"}) {
        EXPECT_EQ(std::find(look.begin(), look.end(), key), look.end()) << key;
    }
    EXPECT_TRUE(IsKeyMissing(s, "UISettings", "CheckBootLoaderID"));
    EXPECT_FALSE(IsKeyMissing(s, "UISettings", "ProgramOneTime"));

    // Only missing look keys get default values; a key that is present keeps its value even when
    // that value is empty or zero.
    RestoreMissingLookValues(s);
    EXPECT_EQ(s.startMsg, "");  // there, though empty
    EXPECT_EQ(s.successMsg, "Program successfully");
    EXPECT_EQ(s.failMsg, "Bad");
    EXPECT_EQ(s.startButton, "Start");
    EXPECT_EQ(s.msgColorR, 0);
    EXPECT_EQ(s.msgColorG, 255);
    EXPECT_EQ(s.msgFontSize, 25);
    EXPECT_FALSE(s.programText.has_value());  // the control keeps its own text
    EXPECT_FALSE(s.checkBootLoaderId);        // behaviour keeps the missing-key result
}

TEST_F(UiSettingsTest, WithoutTheFileEveryKeyIsMissing) {
    const UiSettings s = Read();
    EXPECT_FALSE(s.fileFound);
    const std::vector<std::string> look = MissingLookKeys(s);
    // 27 keys: ten in UISettings, three for the Start button since its StartX is not read, four
    // each for the Exit button and the progress bar, and two for each message block.
    EXPECT_EQ(look.size(), 10u + 3 + 4 + 4 + 2 + 2 + 2);  // texts and looks, then every place
    EXPECT_EQ(look.front(), "UISettings/ISPStartMSG");
    EXPECT_EQ(look.back(), "WarningMessage2Info/StartY");
}

TEST_F(UiSettingsTest, SkinBitmapsAreFoundWhateverTheirLetterCase) {
    WriteSettings("[UISettings]\r\n");
    const std::string image = SettingsFolder() + "/Image/";
    for (const char* name :
         {"background.bmp", "start.bmp", "start_mo.bmp", "START_D.BMP", "Exit.bmp"}) {
        WriteFile(image + name, "BM");
    }
    // Bitmap names are matched whatever their case and reported with their spelling on disk. The
    // two-byte files show that finding a bitmap does not depend on its content.
    const UiSettings s = Read();
    EXPECT_EQ(s.bitmaps.background, image + "background.bmp");
    EXPECT_EQ(s.bitmaps.start, image + "start.bmp");
    EXPECT_EQ(s.bitmaps.startHover, image + "start_mo.bmp");
    EXPECT_EQ(s.bitmaps.startDisabled, image + "START_D.BMP");
    EXPECT_EQ(s.bitmaps.exit, image + "Exit.bmp");
    EXPECT_EQ(s.bitmaps.exitHover, "");  // missing: the button draws without it
}

TEST_F(UiSettingsTest, SettingsFolderAndFileAreFoundWhateverTheirLetterCase) {
    WriteFile(m_temp / "SettingFiles/settings/uisettings.INI",
              Utf16Le("[UISettings]\r\nISPTitle=Found\r\n"));
    const UiSettings s = Read();
    EXPECT_EQ(s.title, "Found");
    // settingsFolder keeps the lowercase spelling found on disk.
    EXPECT_EQ(s.settingsFolder, m_temp / "SettingFiles/settings");
}

}  // namespace
}  // namespace dorvel
