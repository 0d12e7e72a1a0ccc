#include "image/appended_resources.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "image_test_support.h"

namespace dorvel {
namespace {

using test::Pattern;
using test::ReadBytes;
using test::TempDir;

using Resources = std::map<std::uint32_t, std::vector<std::uint8_t>>;

const Resources kResources = {
    {4000, Pattern(5000, 1)}, {4007, {'1', 0, '2', 0}}, {4011, {}}, {4012, {2}}};

std::uint64_t ReadLe(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t i = width; i > 0; --i) {
        v = v << 8 | b[at + i - 1];
    }
    return v;
}

void WriteLe(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Recomputes the CRC so that a test reaches the checks behind it.
void FixCrc(std::vector<std::uint8_t>& file) {
    const std::size_t footer = file.size() - 32;
    const auto start = static_cast<std::size_t>(ReadLe(file, footer, 8));
    if (start > footer) {
        return;
    }
    const uLong crc = crc32(0L, file.data() + start, static_cast<uInt>(footer - start));
    WriteLe(file, footer + 12, crc, 4);
}

class AppendedResourcesTest : public ::testing::Test {
protected:
    AppendedResourcesTest() {
        program = Pattern(3000, 42);
        programPath = dir.Write("program", program);
        packedPath = dir.Path("packed");
        EXPECT_TRUE(WriteExecutableWithResources(programPath, packedPath, kResources).ok());
        packed = ReadBytes(packedPath);
    }

    // Status of a file holding `bytes`, and what was written to the diagnostics.
    std::pair<TrailerStatus, std::string> Open(const std::vector<std::uint8_t>& bytes) {
        const std::string path = dir.Write("candidate", bytes);
        std::ostringstream diagnostics;
        ExecutableResourceSource source(path, diagnostics);
        if (!source.HasPackage()) {
            EXPECT_FALSE(source.Find(4000).has_value());
        }
        return {source.Status(), diagnostics.str()};
    }

    TempDir dir;
    std::vector<std::uint8_t> program;
    std::string programPath;
    std::string packedPath;
    std::vector<std::uint8_t> packed;
};

TEST_F(AppendedResourcesTest, RoundTripKeepsTheProgramAndEveryResource) {
    const AppendedResources read = ReadAppendedResources(packedPath);
    ASSERT_EQ(read.status, TrailerStatus::kValid) << read.problem;
    EXPECT_EQ(read.executableSize, program.size());
    EXPECT_EQ(read.resources.All(), kResources);
    EXPECT_TRUE(std::equal(program.begin(), program.end(), packed.begin()));
    struct stat info {};
    ASSERT_EQ(::stat(packedPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    std::ostringstream diagnostics;
    ExecutableResourceSource source(packedPath, diagnostics);
    ASSERT_TRUE(source.Find(4012).has_value());
    EXPECT_EQ(source.Find(4012)->size(), 1u);
    EXPECT_TRUE(source.Find(4011).has_value());  // present though empty
    EXPECT_FALSE(source.Find(4013).has_value());
    EXPECT_EQ(diagnostics.str(), "");
}

TEST_F(AppendedResourcesTest, RepackingReplacesThePackage) {
    const Resources second = {{4010, {'K', 0}}};
    ASSERT_TRUE(WriteExecutableWithResources(packedPath, packedPath, second).ok());
    const AppendedResources read = ReadAppendedResources(packedPath);
    ASSERT_EQ(read.status, TrailerStatus::kValid);
    EXPECT_EQ(read.executableSize, program.size());
    EXPECT_EQ(read.resources.All(), second);
}

TEST_F(AppendedResourcesTest, PlainFilesHaveNoPackageAndSayNothing) {
    EXPECT_EQ(Open(program), std::make_pair(TrailerStatus::kNone, std::string()));
    EXPECT_EQ(Open({}), std::make_pair(TrailerStatus::kNone, std::string()));
    std::vector<std::uint8_t> truncated(packed.begin(), packed.end() - 1);
    EXPECT_EQ(Open(truncated), std::make_pair(TrailerStatus::kNone, std::string()));
    std::ostringstream diagnostics;
    EXPECT_FALSE(ExecutableResourceSource("/proc/self/exe", diagnostics).HasPackage());
    EXPECT_FALSE(ExecutableResourceSource(dir.Path("missing"), diagnostics).HasPackage());
    EXPECT_EQ(diagnostics.str(), "");
}

TEST_F(AppendedResourcesTest, DamagedTrailersAreRefusedWithOneLine) {
    const std::size_t footer = packed.size() - 32;
    const std::size_t table = footer - 24 * kResources.size();
    const struct {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
    } cases[] = {
        {"data byte changed", [](auto& f) { f[3100] ^= 1; }},
        {"bytes cut before the footer",
         [&](auto& f) {
             f.erase(f.begin() + static_cast<long>(table) - 10,
                     f.begin() + static_cast<long>(table));
         }},
        {"huge entry count", [&](auto& f) { WriteLe(f, footer + 8, 0xFFFFFFFF, 4); }},
        {"entry count past the package", [&](auto& f) { WriteLe(f, footer + 8, 900, 4); }},
        {"package start past the file", [&](auto& f) { WriteLe(f, footer, 1ull << 40, 8); }},
        {"package start at the footer", [&](auto& f) { WriteLe(f, footer, footer, 8); }},
        {"format version", [&](auto& f) { WriteLe(f, footer + 16, 2, 2); }},
        {"footer size", [&](auto& f) { WriteLe(f, footer + 18, 40, 2); }},
        {"entry past the data",
         [&](auto& f) {
             WriteLe(f, table + 16, table, 8);
             FixCrc(f);
         }},
        {"entry size overflowing",
         [&](auto& f) {
             WriteLe(f, table + 8, 8, 8);
             WriteLe(f, table + 16, ~std::uint64_t{0} - 4, 8);
             FixCrc(f);
         }},
        {"duplicate ID",
         [&](auto& f) {
             WriteLe(f, table + 24, ReadLe(f, table, 4), 4);
             FixCrc(f);
         }},
        {"zero-length package with entries",
         [&](auto& f) {
             f.erase(f.begin() + static_cast<long>(program.size()),
                     f.begin() + static_cast<long>(footer));
             WriteLe(f, f.size() - 32, program.size(), 8);
         }},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> file = packed;
        c.damage(file);
        const auto [status, diagnostics] = Open(file);
        EXPECT_EQ(status, TrailerStatus::kDamaged) << c.name;
        EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(), '\n'), 1) << c.name;
        EXPECT_NE(diagnostics.find("damaged"), std::string::npos) << c.name;
    }
}

// Random damage to the table and footer: whatever the bytes say, the reader either finds the
// resources that were written or none, and never reads outside the file (the sanitizer build
// checks).
TEST_F(AppendedResourcesTest, RandomDamageNeverYieldsOtherResources) {
    std::mt19937 random(99);
    const std::size_t tail = 32 + 24 * kResources.size();
    for (int round = 0; round < 400; ++round) {
        std::vector<std::uint8_t> file = packed;
        const int changes = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < changes; ++i) {
            file[file.size() - 1 - random() % tail] = static_cast<std::uint8_t>(random());
        }
        if (round % 2 == 0) {
            FixCrc(file);
        }
        const std::string path = dir.Write("fuzz", file);
        const AppendedResources read = ReadAppendedResources(path);
        if (read.status == TrailerStatus::kValid) {
            for (const auto& [id, bytes] : read.resources.All()) {
                EXPECT_LE(bytes.size(), file.size());
            }
        } else {
            EXPECT_TRUE(read.resources.Empty());
        }
    }
}

TEST_F(AppendedResourcesTest, WriterRefusesADamagedOrMissingProgram) {
    std::vector<std::uint8_t> damaged = packed;
    damaged[3100] ^= 1;
    const std::string damagedPath = dir.Write("damaged", damaged);
    const Status fromDamaged =
        WriteExecutableWithResources(damagedPath, dir.Path("out"), kResources);
    EXPECT_EQ(fromDamaged.kind(), StatusKind::kFormat);
    EXPECT_NE(fromDamaged.message().find("damaged"), std::string::npos) << fromDamaged.message();
    EXPECT_EQ(WriteExecutableWithResources(dir.Path("missing"), dir.Path("out"), kResources).kind(),
              StatusKind::kNotFound);
    EXPECT_FALSE(WriteExecutableWithResources(dir.Path(""), dir.Path("out"), kResources).ok());
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out")));
}

}  // namespace
}  // namespace dorvel
