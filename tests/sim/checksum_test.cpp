// The chips' checksums against the host's own arithmetic: blank chips report their family's
// blank checksum, programmed chips what the host sums over the image, and anything that went to
// the chip wrongly shows up in the verify.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/sim_settings.h"
#include "sim_rig.h"

namespace dorvel::sim::test {
namespace {

struct ChipCase {
    int row;
    uint8_t variant;
};

std::string CaseName(const testing::TestParamInfo<ChipCase>& info) {
    return std::string(g_targetChips[info.param.row].name) + "_v" +
           std::to_string(info.param.variant);
}

std::vector<ChipCase> EveryRowAndVariantFamily() {
    std::vector<ChipCase> cases;
    for (int row = 0; row < kTargetChipCount; ++row) {
        cases.push_back({row, 0});
    }
    // The rows whose variant 1 selects a record of its own (base + 1).
    cases.push_back({0, 1});
    cases.push_back({1, 1});
    cases.push_back({8, 1});
    return cases;
}

uint16_t HostVerifySum(int row, uint8_t variant, const std::vector<uint8_t>& image) {
    const FamilyParams& family = FamilyOf(row, variant);
    return g_targetChips[row].familyType == kFamily32Bit ? HostWordSum(image, family.wordSumSpan)
                                                         : HostByteSum(image, family.byteSumCount);
}

class ChipChecksumTest : public testing::TestWithParam<ChipCase> {};

TEST_P(ChipChecksumTest, BlankThenProgrammedChipAgreesWithTheHost) {
    const ChipCase c = GetParam();
    const FamilyParams& family = FamilyOf(c.row, c.variant);
    SimRig rig(c.row, MakeImage(c.row, static_cast<uint32_t>(c.row + 1), c.variant));
    ASSERT_EQ(rig.Discover(), 1);
    ASSERT_EQ(rig.Unit().State().family, g_targetChips[c.row].baseFamily + c.variant);

    const MainAreaRun run = ProgramMainArea(rig);

    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.blank, family.blankChecksum);
    EXPECT_EQ(run.programmed, HostVerifySum(c.row, c.variant, rig.Image()));
    const std::vector<uint8_t> flash = rig.Unit().State().flash;
    const int span = rig.Unit().Model().verifySpan;
    EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + span, rig.Image().begin()))
        << "the flash holds the image over the whole verified span";
}

INSTANTIATE_TEST_SUITE_P(EveryRow, ChipChecksumTest, testing::ValuesIn(EveryRowAndVariantFamily()),
                         CaseName);

// A blank check must not pass on a chip that was never erased, and the chips whose flows send
// no erase still end up holding the image.
TEST(ChipChecksum, UsedChipIsNotBlankButProgramsWithoutErase) {
    for (int row : {0, 6, 9, 12, 13, 15, 16}) {
        SCOPED_TRACE(g_targetChips[row].name);
        SimRig rig(row, MakeImage(row, 7));
        ASSERT_EQ(rig.Discover(), 1);
        EXPECT_NE(rig.Unit().State().checksum, FamilyOf(row, 0).blankChecksum);

        const MainAreaRun run = ProgramMainArea(rig, /*erase=*/false);

        ASSERT_TRUE(run.ok);
        EXPECT_EQ(run.programmed, HostVerifySum(row, 0, rig.Image()));
    }
}

TEST(ChipChecksum, BlankFlashSettingStartsErased) {
    SimSettings settings;
    settings.flash = InitialFlash::kBlank;
    SimRig rig(2, MakeImage(2, 3), settings);
    EXPECT_EQ(rig.Unit().State().checksum, FamilyOf(2, 0).blankChecksum);
}

// Whatever the chip's own bytes hold, the blank check passes; the verify then covers them, so
// own bytes that differ from the image fail it.
TEST(ChipChecksum, ForeignOwnBytesKeepTheBlankCheckButFailTheVerify) {
    for (int row : {0, 6, 8}) {
        SCOPED_TRACE(g_targetChips[row].name);
        const std::vector<uint8_t> image = MakeImage(row, 11);
        SimSettings settings;
        settings.ownBytes = std::vector<uint8_t>(static_cast<size_t>(FirstSentOffset(row)), 0x5A);
        SimRig rig(row, image, settings);
        ASSERT_EQ(rig.Discover(), 1);

        const MainAreaRun run = ProgramMainArea(rig);

        ASSERT_TRUE(run.ok);
        EXPECT_EQ(run.blank, FamilyOf(row, 0).blankChecksum);
        EXPECT_NE(run.programmed, HostVerifySum(row, 0, image));
    }
}

TEST(ChipChecksum, CorruptedBlockFailsTheVerify) {
    for (int row : {0, 6, 9, 12, 16}) {
        SCOPED_TRACE(g_targetChips[row].name);
        SimRig rig(row, MakeImage(row, 5));
        ASSERT_EQ(rig.Discover(), 1);
        const int last = FamilyOf(row, 0).programBlocks - 1;

        const MainAreaRun run = ProgramMainArea(rig, true, last);

        ASSERT_TRUE(run.ok);
        EXPECT_NE(run.programmed, HostVerifySum(row, 0, rig.Image()));
    }
}

// A host that stops one block short leaves the loader waiting for data: on the 8-byte set the
// verify request is taken as that block and its answer does not echo the request; on the
// 32-bit family the plain report carries a sum over a block that was never written.
TEST(ChipChecksum, DroppedLastBlockFailsTheVerify) {
    {
        SimRig rig(0, MakeImage(0, 9));
        ASSERT_EQ(rig.Discover(), 1);
        const FamilyParams& family = FamilyOf(0, 0);
        const uint8_t password[4] = {};
        ISP_Command& isp = rig.Isp();
        ASSERT_EQ(isp.CompareIspPassword(password), RETURN_SUCCESS);
        ASSERT_EQ(isp.EnableProgram(8, family.programBlocks), RETURN_SUCCESS);
        for (int i = 0; i + 1 < family.programBlocks; ++i) {
            ASSERT_TRUE(isp.WriteReport8(rig.Image().data() + 16 + 8 * i));
        }
        uint16_t sum = 0;
        EXPECT_EQ(isp.GetCheckSum(sum), RETURN_HEADER_FAILED);
    }
    {
        SimRig rig(18, MakeImage(18, 9));
        ASSERT_EQ(rig.Discover(), 1);
        const FamilyParams& family = FamilyOf(18, 0);
        ISP_Command& isp = rig.Isp();
        ASSERT_EQ(isp.EnableErase64(0, family.eraseCount), RETURN_SUCCESS);
        ASSERT_EQ(isp.EnableProgram64(family.programBlocks), RETURN_SUCCESS);
        for (int i = 0; i + 1 < family.programBlocks; ++i) {
            ASSERT_TRUE(isp.WriteReport64(rig.Image().data() + 64 * i));
        }
        const std::optional<std::vector<uint8_t>> report = rig.Get();
        ASSERT_TRUE(report);
        const auto sum = static_cast<uint16_t>((*report)[20] | ((*report)[21] << 8));
        EXPECT_NE(sum, HostWordSum(rig.Image(), family.wordSumSpan));
    }
}

// The option pages: erased to 0xFE00, then summed from the given word to the end of the page.
TEST(ChipChecksum, OptionPageEraseAndPageSums) {
    struct PageCase {
        int row;
        uint16_t pageWord;
    };
    for (const PageCase& c : {PageCase{8, 0x0F00}, PageCase{12, 0x3F00}}) {
        SCOPED_TRACE(g_targetChips[c.row].name);
        SimRig rig(c.row, MakeImage(c.row, 13, c.row == 8 ? 1 : 0));
        ASSERT_EQ(rig.Discover(), 1);
        ISP_Command& isp = rig.Isp();
        const uint8_t password[4] = {};
        ASSERT_EQ(isp.CompareIspPassword(password), RETURN_SUCCESS);
        ASSERT_EQ(isp.EnableErase(c.pageWord, 1), RETURN_SUCCESS);
        uint16_t sum = 0;
        ASSERT_EQ(isp.GetCheckSumAt(c.pageWord, sum), RETURN_SUCCESS);
        EXPECT_EQ(sum, 0xFE00);

        const int size = g_targetChips[c.row].reportSize;
        const int blocks = 512 / size;
        const int pageOffset = 2 * c.pageWord;
        ASSERT_EQ(isp.EnableProgram(c.pageWord, static_cast<uint16_t>(blocks)), RETURN_SUCCESS);
        for (int i = 0; i < blocks; ++i) {
            const uint8_t* block = rig.Image().data() + pageOffset + size * i;
            ASSERT_TRUE(size == 8 ? isp.WriteReport8(block) : isp.WriteReport64(block));
        }
        ASSERT_EQ(isp.GetCheckSumAt(c.pageWord, sum), RETURN_SUCCESS);
        const std::vector<uint8_t> page(rig.Image().begin() + pageOffset,
                                        rig.Image().begin() + pageOffset + 512);
        EXPECT_EQ(sum, HostByteSum(page, 512));
    }
}

TEST(ChipChecksum, PageTailSumCoversTheLastFourWords) {
    SimRig rig(15, MakeImage(15, 17));
    ASSERT_EQ(rig.Discover(), 1);
    ISP_Command& isp = rig.Isp();
    const uint8_t password[4] = {};
    const uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 0x80};
    ASSERT_EQ(isp.CompareIspPassword(password), RETURN_SUCCESS);
    ASSERT_EQ(isp.EnableProgram(0x0FFC, 1), RETURN_SUCCESS);
    ASSERT_TRUE(isp.WriteReport8(block));
    uint16_t sum = 0;
    ASSERT_EQ(isp.GetCheckSumAt(0x0FFC, sum), RETURN_SUCCESS);
    EXPECT_EQ(sum, 1 + 2 + 3 + 4 + 5 + 6 + 7 + 0x80);
    const std::vector<uint8_t> options = rig.Unit().State().options;
    EXPECT_TRUE(std::equal(block, block + 8, options.begin() + 8))
        << "words 0x0FFC..0x0FFF are the second half of the option block";
}

}  // namespace
}  // namespace dorvel::sim::test
