// The geometry of every simulated chip, written out: the simulator works it out from the
// host's chip tables and the session kinds, so a table edit that the host's flows would follow
// without complaint still shows up here as a chip of another shape.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "isp/chip_table.h"
#include "sim/chip_model.h"

namespace dorvel::sim {
namespace {

// One expected chip model per row, in g_targetChips order. The offset columns hold -1 where the
// model has no such location; imageOptionOffset is 0 on every row whose optionStore is 0.
struct ModelGolden {
    const char* name;
    int dialect;  // 0 short, 1 polled, 2 wide
    int reportSize;
    int addressScale;
    int ownBytes;
    int family;
    int flashSize;
    int verifySpan;
    int optionStore;  // 0 none, 1 code options, 2 option page, 3 8051 option block
    int optionSize;
    int optionOffset;
    int imageOptionOffset;
    int optionPageOffset;
    int securityByte;
};

// clang-format off
const ModelGolden kModels[] = {
    {"KR8M631", 0, 8, 2, 16, 0, 0x4000, 0x4000, 1, 8, -1, 20472, -1, 6},
    {"KR8M674", 0, 8, 2, 16, 2, 0x1F00, 0x1F00, 1, 8, -1, 10232, -1, 6},
    {"KR8M338", 0, 8, 2, 16, 4, 0x5000, 0x5000, 1, 8, -1, 24568, -1, 6},
    {"KR8M631B", 0, 8, 2, 16, 5, 0x3F00, 0x3F00, 1, 8, -1, 20472, -1, 6},
    {"KR8M674B", 0, 8, 2, 16, 6, 0x1E00, 0x1E00, 1, 8, -1, 10232, -1, 6},
    {"KR8M338B", 0, 8, 2, 16, 7, 0x5000, 0x5000, 1, 8, -1, 24568, -1, 6},
    {"KR8M734", 1, 8, 2, 8, 8, 0x7400, 0x7400, 1, 8, -1, 32760, -1, 6},
    {"KR8M674C", 0, 8, 2, 16, 9, 0x1E00, 0x1E00, 1, 8, -1, 10232, -1, 6},
    {"KR8M396D", 0, 8, 2, 16, 10, 0x2000, 0x1A00, 2, 16, 8176, 8176, 7680, 14},
    {"KR32M31", 2, 64, 1, 0, 12, 0x10000, 0x10000, 0, 0, -1, 0, -1, 6},
    {"KR32M51", 2, 64, 1, 0, 13, 0x8000, 0x8000, 0, 0, -1, 0, -1, 6},
    {"KR32M71", 2, 64, 1, 0, 14, 0x4000, 0x4000, 0, 0, -1, 0, -1, 6},
    {"KR8M864B", 0, 64, 2, 0, 15, 0x8000, 0x7600, 2, 16, 32752, 32752, 32256, 14},
    {"KR32M82", 2, 64, 1, 0, 16, 0x7800, 0x7800, 0, 0, -1, 0, -1, 6},
    {"KR32M32B", 2, 64, 1, 0, 17, 0x10000, 0x10000, 0, 0, -1, 0, -1, 6},
    {"KR8M396F", 0, 8, 2, 16, 18, 0x2000, 0x1A00, 2, 16, 8176, 8176, 7680, 14},
    {"KR8M879", 0, 64, 1, 0, 19, 0x4000, 0x3400, 3, 32, 16352, 16352, -1, 6},
    {"KR32M40", 2, 64, 1, 0, 20, 0x20000, 0x20000, 0, 0, -1, 0, -1, 6},
    {"KR32M60", 2, 64, 1, 0, 21, 0x40000, 0x40000, 0, 0, -1, 0, -1, 6},
    {"VZL470F", 0, 8, 2, 16, 22, 0x2000, 0x1A00, 2, 16, 8176, 8176, 7680, 14},
};
// clang-format on

TEST(ChipModelGolden, EveryRowHasItsChipsGeometry) {
    // The golden table must have exactly one entry per chip row. A row added to g_targetChips
    // without an entry fails here, before the loop could index past the end of kModels.
    ASSERT_EQ(std::size(kModels), static_cast<size_t>(kTargetChipCount));
    for (int row = 0; row < kTargetChipCount; ++row) {
        const ModelGolden& want = kModels[row];
        SCOPED_TRACE(want.name);
        const TargetChip& chip = g_targetChips[row];
        // Variant 0: the version the row itself names.
        std::array<uint8_t, 4> version = {chip.versionId[0], chip.versionId[1], 0, 0};
        // 32-bit rows take version bytes 2 and 3 from their table row. Other rows keep zeros, the
        // same bytes SimSession stamps into a variant-0 image.
        if (chip.familyType == kFamily32Bit) {
            version[2] = chip.versionByte2;
            version[3] = chip.versionByte3;
        }
        const ChipModel got = MakeChipModel(row, version);
        // The name check ties each golden entry to its row, so rows reordered in the table fail
        // here rather than as a mismatch in some other column.
        EXPECT_STREQ(chip.name, want.name);
        EXPECT_EQ(static_cast<int>(got.dialect), want.dialect);
        EXPECT_EQ(got.reportSize, want.reportSize);
        // Block size is checked against the report-size column: every model's block size must
        // equal its report size.
        EXPECT_EQ(got.blockSize, want.reportSize);
        EXPECT_EQ(got.addressScale, want.addressScale);
        EXPECT_EQ(got.ownBytes, want.ownBytes);
        EXPECT_EQ(got.family, want.family);
        EXPECT_EQ(got.flashSize, want.flashSize);
        EXPECT_EQ(got.verifySpan, want.verifySpan);
        EXPECT_EQ(static_cast<int>(got.optionStore), want.optionStore);
        EXPECT_EQ(got.optionSize, want.optionSize);
        EXPECT_EQ(got.optionOffset, want.optionOffset);
        EXPECT_EQ(got.imageOptionOffset, want.imageOptionOffset);
        EXPECT_EQ(got.optionPageOffset, want.optionPageOffset);
        EXPECT_EQ(got.securityByte, want.securityByte);
    }
}

}  // namespace
}  // namespace dorvel::sim
