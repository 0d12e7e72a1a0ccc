// Inputs that the fuzz targets (tests/fuzz) found mishandled, kept as regression cases.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "image/appended_resources.h"
#include "image_test_support.h"

namespace dorvel {
namespace {

// The CRC covers the data and the entry table but not the footer, so a changed entry count
// alone leaves a matching CRC: the table then starts 24 bytes away and describes other data.
// Such a package once read as valid with a resource missing (or one made of table bytes).
TEST(AppendedResourcesFindings, ChangedEntryCountIsDamagedEvenWithAMatchingCrc) {
    const std::map<std::uint32_t, std::vector<std::uint8_t>> resources = {
        {4000, test::Pattern(40, 3)}, {4010, {'K', 0, 'R', 0}}, {4012, {1}}};
    const std::vector<std::uint8_t> program = test::Pattern(100, 9);
    std::vector<std::uint8_t> packed = program;
    const std::vector<std::uint8_t> trailer = BuildResourceTrailer(program.size(), resources);
    packed.insert(packed.end(), trailer.begin(), trailer.end());
    const std::size_t countAt = packed.size() - 32 + 8;
    ASSERT_EQ(packed[countAt], 3);

    test::TempDir dir;
    ASSERT_EQ(ReadAppendedResources(dir.Write("intact", packed)).status, TrailerStatus::kValid);
    for (const int count : {0, 1, 2, 4}) {
        std::vector<std::uint8_t> changed = packed;
        changed[countAt] = static_cast<std::uint8_t>(count);
        const AppendedResources read = ReadAppendedResources(dir.Write("changed", changed));
        EXPECT_EQ(read.status, TrailerStatus::kDamaged) << "entry count " << count;
        EXPECT_TRUE(read.resources.Empty());
    }
}

}  // namespace
}  // namespace dorvel
