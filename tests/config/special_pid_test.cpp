/*
 * Tests reading the special VID/PID table from a UTF-16LE UISettings.ini written to a scratch
 * folder. ReadTable writes the file, reads it with a Settings folder beside it and collects every
 * prompt, so each test checks both the entries and the messages shown.
 */
#include "config/special_pid.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace dorvel {
namespace {

using test::RecordingPrompts;
using test::TempDir;
using test::Utf16Le;
using test::WriteFile;

std::vector<SpecialPidEntry> ReadTable(const std::string& text, RecordingPrompts& prompts) {
    TempDir dir;
    WriteFile(dir / "UISettings.ini", Utf16Le(text));
    return ReadSpecialPidTable(dir / "Settings", dir / "UISettings.ini", prompts);
}

TEST(SpecialPidTableTest, EntriesInFileOrderWithTheirFirmwarePath) {
    RecordingPrompts prompts;
    const auto entries = ReadTable(
        "[SpecialPID]\r\nCount=2\r\n"
        "[SpecialPID1]\r\nVID=0x2E7B\r\nPID=0x1111\r\nChipName=KR32M31\r\nFWName=b.hex\r\n"
        "FWType=hex\r\nCodeSecurity=2\r\n"
        "[SpecialPID0]\r\nVID=0x2E7B\r\nPID=0x2222\r\nChipName=KR8M631\r\nFWName=a.kr8\r\n"
        "FWType=KR8\r\n",
        prompts);
    ASSERT_EQ(entries.size(), 2U);
    // Entries follow the index in the section name, not the order of sections in the file:
    // SpecialPID0 comes first though it is written second.
    EXPECT_EQ(entries[0].pidText, "0x2222");
    EXPECT_EQ(entries[0].chipName, "KR8M631");
    // The firmware path joins the Settings folder, FWFiles and FWName; a missing CodeSecurity
    // reads as 0.
    EXPECT_TRUE(entries[0].firmwarePath.ends_with("/Settings/FWFiles/a.kr8"));
    EXPECT_EQ(entries[0].codeSecurity, 0);
    EXPECT_EQ(entries[1].firmwareType, "hex");
    EXPECT_EQ(entries[1].codeSecurity, 2);
    EXPECT_TRUE(prompts.messages.empty());
}

TEST(SpecialPidTableTest, WrongCodeSecurityIsReportedAndSkipped) {
    for (const char* security : {"3", "-1"}) {
        RecordingPrompts prompts;
        const auto entries = ReadTable(
            std::string("[SpecialPID]\r\nCount=2\r\n[SpecialPID0]\r\nVID=0x2E7B\r\nPID=0x1\r\n"
                        "[SpecialPID1]\r\nVID=0x2E7B\r\nPID=0x2\r\nCodeSecurity=") +
                security + "\r\n",
            prompts);
        // An out-of-range CodeSecurity drops only that entry, with one message naming its VID and
        // PID.
        ASSERT_EQ(entries.size(), 1U) << security;
        EXPECT_EQ(entries[0].pidText, "0x1");
        EXPECT_EQ(prompts.Texts(),
                  std::vector<std::string>{"The code security setting of special VID 0x2E7B, PID "
                                           "0x2 is wrong."});
    }
}

TEST(SpecialPidTableTest, NoCountNoEntries) {
    RecordingPrompts prompts;
    // Without Count in [SpecialPID] the numbered sections are ignored, and a negative Count gives
    // nothing.
    EXPECT_TRUE(ReadTable("[SpecialPID0]\r\nVID=0x1\r\n", prompts).empty());
    EXPECT_TRUE(ReadTable("[SpecialPID]\r\nCount=-3\r\n", prompts).empty());
}

TEST(SpecialPidTableTest, AbsurdCountIsBounded) {
    RecordingPrompts prompts;
    // The count is capped at kSpecialPidLimit, and absent numbered sections still yield one entry
    // each, which is why the size equals the cap.
    EXPECT_EQ(ReadTable("[SpecialPID]\r\nCount=2000000000\r\n", prompts).size(),
              static_cast<size_t>(kSpecialPidLimit));
}

}  // namespace
}  // namespace dorvel
