/*
 * Tests the rolling-code functions on INI files with a [Rolling Code] section. InjectRollingCode
 * writes Count into an image, and AdvanceRollingValue adds Step and rewrites Count in place.
 * CheckRollingDefinition judges a definition against a chip row and the image's current bytes, and
 * ReadRollingDefinition gives the five keys. The fixture writes each INI into a temporary folder,
 * fills the image per chip family, and records prompts rather than showing them, so the tests can
 * compare the messages.
 */
#include "rolling/rolling_code.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "config/atomic_file.h"
#include "image/image_buffer.h"
#include "isp/chip_table.h"
#include "platform/folders.h"

namespace dorvel {
namespace {

// Chip names of the three families: 8-bit (row 0), 32-bit (row 9, blank 0xFF), 32-bit erasing to
// 0x00 (row 13), 8051-type (row 16).
constexpr const char* k8Bit = "KR8M454";
constexpr const char* k32Bit = "KR32M3x";
constexpr const char* k32BitZero = "KR32M8x";
constexpr const char* k8051 = "KR8M879";

// Keeps each message text for the tests to compare. It answers no to every question and picks no
// file.
class RecordingPrompts : public UserPrompts {
public:
    void ShowMessage(const std::string&, const std::string& text, PromptIcon) override {
        texts.push_back(text);
    }
    bool AskYesNo(const std::string&, const std::string&, PromptIcon) override { return false; }
    std::optional<std::string> OpenFile(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::vector<std::string> texts;
};

class RollingCodeTest : public ::testing::Test {
protected:
    RollingCodeTest() {
        m_dir = CreateTemporaryFolder("dorvel-rolling-").value_or("");
        m_ini = m_dir + "/app.INI";
    }
    ~RollingCodeTest() override { std::filesystem::remove_all(m_dir); }

    // Bodies hold only keys; the header comment and section line come first, and the advance test
    // rebuilds this exact prefix.
    void WriteIni(const std::string& body) {
        std::ofstream(m_ini, std::ios::binary) << "; rolling code\r\n[Rolling Code]\r\n" << body;
    }
    std::string ReadIni() const {
        std::ifstream in(m_ini, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Check(const char* chip) {
        return CheckRollingDefinition(m_ini, FindChipRow(chip), m_image.bytes(), m_prompts);
    }
    // The image as a fresh load of that chip leaves it: blank where the field may go.
    void FreshImage(const char* chip) {
        const int row = FindChipRow(chip);
        m_image.Fill(g_targetChips[row].familyType == kFamily8Bit ? 0x00 : FillValueForRow(row));
    }

    std::string m_dir;
    std::string m_ini;
    ImageBuffer m_image;
    RecordingPrompts m_prompts;
};

// Worked cases: for k8Bit, Address 0x0100 lands at offset 0x200, and two words take 4 bytes, so
// 00001234 gives 34 12 00 00. For k32Bit, one word is 4 bytes at 0x1000, D4 C3 B2 A1. For k8051,
// Address=16 is read as decimal, and 1AB with one byte keeps only AB.
TEST_F(RollingCodeTest, InjectionWritesTheLowestBytesLeastSignificantFirst) {
    const struct {
        const char* chip;
        const char* ini;
        size_t offset;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {k8Bit,
         "Address=0x0100\r\nWord_Length=2\r\nCount=00001234\r\nStep=1\r\n",
         0x200,
         {0x34, 0x12, 0x00, 0x00}},
        {k32Bit,
         "Address=0x1000\r\nWord_Length=1\r\nCount=A1B2C3D4\r\nStep=1\r\n",
         0x1000,
         {0xD4, 0xC3, 0xB2, 0xA1}},
        {k8051, "Address=16\r\nByte_Length=2\r\nCount=00ff\r\nStep=0001\r\n", 16, {0xFF, 0x00}},
        // A value grown past W digits still gives the field its N lowest bytes.
        {k8051, "Address=16\r\nByte_Length=1\r\nCount=1AB\r\nStep=1\r\n", 16, {0xAB}},
    };
    for (const auto& c : cases) {
        WriteIni(c.ini);
        // The 0xEE fill shows that the bytes just before and after the field stay untouched.
        m_image.Fill(0xEE);
        ASSERT_TRUE(InjectRollingCode(m_ini, FindChipRow(c.chip), m_image.bytes()).ok()) << c.ini;
        for (size_t i = 0; i < c.bytes.size(); ++i) {
            EXPECT_EQ(m_image[c.offset + i], c.bytes[i]) << c.ini << " byte " << i;
        }
        EXPECT_EQ(m_image[c.offset - 1], 0xEE) << c.ini;
        EXPECT_EQ(m_image[c.offset + c.bytes.size()], 0xEE) << c.ini;
    }
}

// Worked cases: 00FF+1 gives 0100, keeping 4 digits. FFFFFFFF+1 gives 100000000, one digit longer.
// 0000FFFE+2 gives 00010000. Sixteen F's plus 2 give 0000000000000001, staying at 16 digits.
TEST_F(RollingCodeTest, AdvanceAddsStepAndPadsToTheFieldWidth) {
    const struct {
        const char* chip;
        const char* ini;
        const char* count;
    } cases[] = {
        {k8051, "Byte_Length=2\r\nCount=00FF\r\nStep=0001\r\n", "0100"},
        {k32Bit, "Word_Length=1\r\nCount=FFFFFFFF\r\nStep=1\r\n", "100000000"},
        {k8Bit, "Word_Length=2\r\nCount=0000FFFE\r\nStep=2\r\n", "00010000"},
        {k8Bit, "Word_Length=4\r\nCount=FFFFFFFFFFFFFFFF\r\nStep=2\r\n", "0000000000000001"},
    };
    for (const auto& c : cases) {
        WriteIni(c.ini);
        ASSERT_TRUE(AdvanceRollingValue(m_ini, c.chip).ok()) << c.ini;
        std::string expected = std::string("; rolling code\r\n[Rolling Code]\r\n") + c.ini;
        // Only the text between "Count=" and "\r\nStep" is replaced, so every other byte of the
        // file must come back as it was.
        expected.replace(expected.find("Count=") + 6,
                         expected.find("\r\nStep") - expected.find("Count=") - 6, c.count);
        EXPECT_EQ(ReadIni(), expected) << c.ini;
    }
}

// FFFFFFFF fits one 32-bit word and passes. The advance makes it 100000000, nine digits, which the
// next check refuses with exactly one format message.
TEST_F(RollingCodeTest, OverflowedCountFailsTheNextCheck) {
    WriteIni("Address=0x1000\r\nWord_Length=1\r\nCount=FFFFFFFF\r\nStep=1\r\n");
    FreshImage(k32Bit);
    ASSERT_TRUE(Check(k32Bit));
    ASSERT_TRUE(AdvanceRollingValue(m_ini, k32Bit).ok());
    EXPECT_FALSE(Check(k32Bit));
    EXPECT_EQ(m_prompts.texts, std::vector<std::string>{kRollingFormatText});
}

// The callback passed to AdvanceRollingValue returns false. The result must then fail and the file
// keep its old Count.
TEST_F(RollingCodeTest, InterruptedAdvanceKeepsTheOldCountAndIsReported) {
    WriteIni("Byte_Length=2\r\nCount=00FF\r\nStep=0001\r\n");
    const std::string before = ReadIni();
    const ConfigResult result =
        AdvanceRollingValue(m_ini, k8051, [](const std::string&) { return false; });
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(ReadIni(), before);
}

// 0x3FFFC plus one 4-byte word ends at 0x3FFFF, the last byte that fits. Byte_Length=8 takes 16
// hex digits, so sixteen F's pass. Byte_Length=0 with no Count or Step passes too.
TEST_F(RollingCodeTest, CheckAcceptsUsableDefinitionsSilently) {
    const struct {
        const char* chip;
        const char* ini;
    } cases[] = {
        {k8Bit, "Address=0x0100\r\nWord_Length=2\r\nCount=00001234\r\nStep=1\r\n"},
        {k32Bit, "Address=0x3FFFC\r\nWord_Length=1\r\nCount=a1b2c3d4\r\nStep=10\r\n"},
        {k32BitZero, "Address=0x1000\r\nWord_Length=2\r\nCount=1\r\nStep=1\r\n"},
        {k8051, "Address=0\r\nByte_Length=8\r\nCount=FFFFFFFFFFFFFFFF\r\nStep=1\r\n"},
        {k8051, "Address=0\r\nByte_Length=0\r\n"},  // no field: nothing to roll
    };
    for (const auto& c : cases) {
        WriteIni(c.ini);
        FreshImage(c.chip);
        EXPECT_TRUE(Check(c.chip)) << c.chip << " " << c.ini;
    }
    EXPECT_TRUE(m_prompts.texts.empty());
}

// Worked refusals: 0x3FFFD plus 4 bytes runs past the end. For k8Bit, 0x1FFFF doubles to 0x3FFFE,
// and 4 bytes do not fit. Count 12345 has more digits than 2 bytes hold. Texts are cleared each
// case so that each refusal shows exactly one format message.
TEST_F(RollingCodeTest, CheckRefusesUnusableDefinitionsWithTheFormatMessage) {
    const struct {
        const char* chip;
        const char* ini;
    } cases[] = {
        {k32Bit, "Address=0x3FFFD\r\nWord_Length=1\r\nCount=1\r\nStep=1\r\n"},  // past the end
        {k32Bit, "Address=-4\r\nWord_Length=1\r\nCount=1\r\nStep=1\r\n"},
        {k8Bit, "Address=0x1FFFF\r\nWord_Length=2\r\nCount=1\r\nStep=1\r\n"},  // 2x the address
        {k32Bit, "Address=0\r\nWord_Length=3\r\nCount=1\r\nStep=1\r\n"},       // 12 bytes > 8
        {k8051, "Address=0\r\nByte_Length=-1\r\n"},
        {k8051, "Address=0\r\nByte_Length=2\r\nCount=\r\nStep=1\r\n"},
        {k8051, "Address=0\r\nByte_Length=2\r\nCount=1\r\n"},
        {k8051, "Address=0\r\nByte_Length=2\r\nCount=12G4\r\nStep=1\r\n"},
        {k8051, "Address=0\r\nByte_Length=2\r\nCount=12345\r\nStep=1\r\n"},  // > W digits
        {k8051, "Address=0\r\nByte_Length=2\r\nCount=1\r\nStep=12345\r\n"},
        {k8051, "Address=0\r\nByte_Length=0\r\nCount=1\r\n"},  // no field, yet a value
    };
    for (const auto& c : cases) {
        WriteIni(c.ini);
        FreshImage(c.chip);
        m_prompts.texts.clear();
        EXPECT_FALSE(Check(c.chip)) << c.chip << " " << c.ini;
        EXPECT_EQ(m_prompts.texts, std::vector<std::string>{kRollingFormatText}) << c.ini;
    }
}

// The INI sets both Word_Length and Byte_Length, so whichever key a family reads has a field at
// 0x100.
TEST_F(RollingCodeTest, CheckWantsTheFieldBlankForItsFamily) {
    const struct {
        const char* chip;
        uint8_t content;
        bool passes;
    } cases[] = {
        {k8Bit, 0x00, true},   {k8Bit, 0xFF, false},     {k32Bit, 0xFF, true},
        {k32Bit, 0x00, false}, {k32BitZero, 0x00, true}, {k32BitZero, 0xFF, false},
        {k8051, 0xFF, true},   {k8051, 0x00, false},
    };
    WriteIni("Address=0x100\r\nWord_Length=1\r\nByte_Length=2\r\nCount=1\r\nStep=1\r\n");
    for (const auto& c : cases) {
        m_image.Fill(c.content);
        EXPECT_EQ(Check(c.chip), c.passes) << c.chip << " " << int{c.content};
    }
    // One byte set inside an otherwise blank field is enough to refuse it.
    FreshImage(k8051);
    // 0x101 is the second byte of k8051's 2-byte field at 0x100.
    m_image[0x101] = 0x12;
    EXPECT_FALSE(Check(k8051));
}

// No INI was written, so the check fails without any message.
TEST_F(RollingCodeTest, MissingIniDisablesSilently) {
    EXPECT_FALSE(Check(k8051));
    EXPECT_TRUE(m_prompts.texts.empty());
}

// Each INI is spoiled in one way: a word at 0x3FFFF runs past the end, xyz is not hexadecimal, and
// Count is missing. Injection must fail with the format text and leave the image's first and last
// bytes as filled.
TEST_F(RollingCodeTest, DefinitionSpoiledAfterTheLoadInjectsNothing) {
    for (const char* ini : {"Address=0x3FFFF\r\nWord_Length=1\r\nCount=1\r\nStep=1\r\n",
                            "Address=0\r\nWord_Length=1\r\nCount=xyz\r\nStep=1\r\n",
                            "Address=0\r\nWord_Length=1\r\nStep=1\r\n"}) {
        WriteIni(ini);
        m_image.Fill(0xEE);
        const ConfigResult result = InjectRollingCode(m_ini, FindChipRow(k32Bit), m_image.bytes());
        EXPECT_FALSE(result.ok()) << ini;
        EXPECT_EQ(result.message(), kRollingFormatText);
        EXPECT_EQ(m_image[0x3FFFF], 0xEE);
        EXPECT_EQ(m_image[0], 0xEE);
    }
}

// Empty Count, Step with a 0x prefix, and three 32-bit words are each refused, and the file stays
// byte for byte.
TEST_F(RollingCodeTest, AdvanceRefusesValuesThatAreNotHexadecimal) {
    for (const char* ini :
         {"Word_Length=1\r\nCount=\r\nStep=1\r\n", "Word_Length=1\r\nCount=1\r\nStep=0x1\r\n",
          "Word_Length=3\r\nCount=1\r\nStep=1\r\n"}) {
        WriteIni(ini);
        const std::string before = ReadIni();
        EXPECT_FALSE(AdvanceRollingValue(m_ini, k32Bit).ok()) << ini;
        EXPECT_EQ(ReadIni(), before);
    }
}

// Key names match in any case, and Count's surrounding spaces are trimmed to 00AB. Both lengths
// are read even when both are present.
TEST_F(RollingCodeTest, ReadDefinitionGivesTheFiveKeys) {
    WriteIni("address=0x2000\r\nWORD_LENGTH=2\r\nByte_Length=3\r\nCount= 00AB \r\nStep=0002\r\n");
    const RollingDefinition definition = ReadRollingDefinition(m_ini);
    EXPECT_EQ(definition.address, 0x2000);
    EXPECT_EQ(definition.wordLength, 2);
    EXPECT_EQ(definition.byteLength, 3);
    EXPECT_EQ(definition.count, "00AB");
    EXPECT_EQ(definition.step, "0002");
}

}  // namespace
}  // namespace dorvel
