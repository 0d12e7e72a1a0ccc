// The rolling code's dialog form: how an INI's Count and Step are split into groups for each
// chip family, which address each group is at, and what OK writes back.

#include "rolling/rolling_code_form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/folders.h"

namespace dorvel {
namespace {

// Each test gets a temporary folder of its own, removed with everything in it when the test ends.
class RollingCodeFormTest : public testing::Test {
protected:
    RollingCodeFormTest() { m_dir = CreateTemporaryFolder("dorvel-form-").value_or(""); }
    ~RollingCodeFormTest() override { std::filesystem::remove_all(m_dir); }

    // Binary mode keeps the \r\n line ends exactly as written, so the reader sees the same bytes
    // the cases spell out.
    std::string WriteIni(const std::string& text) {
        const std::string path = m_dir + "/fw.INI";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string ReadIni() const {
        std::ifstream in(m_dir + "/fw.INI", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string m_dir;
};

// One INI with its family type, and the reading expected from it: label kind, digits per group and
// groups listed from the highest address down.
struct FormCase {
    const char* name;
    int familyType;
    const char* ini;
    const char* lengthKeyShown;  // what the length label says
    int groupDigits;
    std::vector<RollingFormGroup> groups;
};

// Worked cases: Count=12345678 over two 4-digit words splits into 1234 at 0x4001 and 5678 at
// 0x4000. Step=2 pads to 00000002, giving 0000 and 0002. With bytes, Byte_Length=2 wins over
// Word_Length=9, so 1F2 pads to 01F2, giving 01 at 0x0021 and F2 at 0x0020. A Count of 99990123 in
// one 4-digit word keeps 0123.
const FormCase kForms[] = {
    {"one word, Count padded",
     0,
     "[Rolling Code]\r\nAddress=0x4000\r\nWord_Length=1\r\nCount=100\r\nStep=1\r\n",
     "word",
     4,
     {{"0x4000", "0100", "0001"}}},
    {"two words, the high one at the higher address",
     0,
     "[Rolling Code]\r\nAddress=0x4000\r\nWord_Length=2\r\nCount=12345678\r\nStep=2\r\n",
     "word",
     4,
     {{"0x4001", "1234", "0000"}, {"0x4000", "5678", "0002"}}},
    {"32-bit words of eight digits",
     1,
     "[Rolling Code]\r\nAddress=0x100\r\nWord_Length=1\r\nCount=ABC\r\nStep=10\r\n",
     "word",
     8,
     {{"0x0100", "00000ABC", "00000010"}}},
    {"bytes count Byte_Length, not Word_Length",
     2,
     "[Rolling Code]\r\nAddress=0x20\r\nWord_Length=9\r\nByte_Length=2\r\nCount=1F2\r\nStep=1\r\n",
     "byte",
     2,
     {{"0x0021", "01", "00"}, {"0x0020", "F2", "01"}}},
    {"a Count longer than the field keeps its low digits",
     0,
     "[Rolling Code]\r\nAddress=0x4000\r\nWord_Length=1\r\nCount=99990123\r\nStep=1\r\n",
     "word",
     4,
     {{"0x4000", "0123", "0001"}}},
    {"no definition, no groups", 0, "[Other]\r\nKey=1\r\n", "word", 4, {}},
};

TEST_F(RollingCodeFormTest, SplitsEachFamilysDefinitionIntoGroups) {
    for (const FormCase& form : kForms) {
        SCOPED_TRACE(form.name);
        const RollingForm read = ReadRollingForm(WriteIni(form.ini), form.familyType);
        // The length label is "byte" only for the byte family, which is where read.bytes must be
        // true.
        EXPECT_EQ(read.bytes, std::string(form.lengthKeyShown) == "byte");
        EXPECT_EQ(read.groupDigits, form.groupDigits);
        ASSERT_EQ(read.groups.size(), form.groups.size());
        for (size_t g = 0; g < form.groups.size(); ++g) {
            EXPECT_EQ(read.groups[g].addressLabel, form.groups[g].addressLabel) << g;
            EXPECT_EQ(read.groups[g].value, form.groups[g].value) << g;
            EXPECT_EQ(read.groups[g].step, form.groups[g].step) << g;
        }
    }
}

// A group typed short is padded on its own, so that the digits stay in their groups.
TEST_F(RollingCodeFormTest, JoinsGroupsEachPaddedToItsDigits) {
    // Each group is padded or cut to 4 digits on its own: "12345" keeps its low digits 2345, and
    // "7" becomes 0007, joined high group first.
    EXPECT_EQ(JoinRollingGroups({"1", "ABCD"}, 4), "0001ABCD");
    EXPECT_EQ(JoinRollingGroups({"12345", "7"}, 4), "23450007");
    EXPECT_EQ(JoinRollingGroups({}, 4), "");
}

// With Word_Length=2, the written 00001234 and 00000002 read back as two groups. The low group, at
// Address, is 1234 with step 0002, and the Address line must survive the write.
TEST_F(RollingCodeFormTest, WritesCountAndStepAndKeepsTheRest) {
    const std::string path =
        WriteIni("[Rolling Code]\r\nAddress=0x4000\r\nWord_Length=2\r\nCount=0100\r\nStep=1\r\n");
    ASSERT_TRUE(WriteRollingForm(path, "00001234", "00000002").ok());
    const RollingForm read = ReadRollingForm(path, 0);
    ASSERT_EQ(read.groups.size(), 2U);
    EXPECT_EQ(read.groups[1].value, "1234");
    EXPECT_EQ(read.groups[1].step, "0002");
    EXPECT_NE(ReadIni().find("Address=0x4000"), std::string::npos) << ReadIni();
}

// The folder does not exist, so the write fails, and the result must carry a message to show.
TEST_F(RollingCodeFormTest, AnUnwritableFileSaysSo) {
    const ConfigResult written = WriteRollingForm(m_dir + "/missing/fw.INI", "0001", "0001");
    EXPECT_FALSE(written.ok());
    EXPECT_FALSE(written.message().empty());
}

}  // namespace
}  // namespace dorvel
