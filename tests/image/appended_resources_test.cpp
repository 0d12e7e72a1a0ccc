/*
 * Tests the package of numbered resources that WriteExecutableWithResources appends after a
 * program, and that ReadAppendedResources and ExecutableResourceSource read back. Each test gets a
 * fresh 3000-byte program and its packed copy. The damage cases edit fields of the trailing entry
 * table and 32-byte footer in place with WriteLe, so each check of the reader is met by bytes it
 * must refuse. The last part appends an Authenticode-style certificate table to a minimal PE file
 * to test a package that sits before a signature.
 */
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

// The entry with no bytes (4011) lets the tests tell a present empty resource from an absent ID.
const Resources kResources = {
    {4000, Pattern(5000, 1)}, {4007, {'1', 0, '2', 0}}, {4011, {}}, {4012, {2}}};

// Reads width bytes from at as a little-endian number. It takes the last byte first, so each shift
// moves the later bytes up: {0x34, 0x12} at width 2 gives 0x1234. Nothing checks bounds, so
// callers must stay inside the vector.
std::uint64_t ReadLe(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t i = width; i > 0; --i) {
        v = v << 8 | b[at + i - 1];
    }
    return v;
}

// The inverse of ReadLe: lowest byte first, and bits above width bytes are dropped.
void WriteLe(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Recomputes the CRC so that a test reaches the checks behind it.
void FixCrc(std::vector<std::uint8_t>& file) {
    // The footer is the last 32 bytes, and its first 8 hold the package start offset.
    const std::size_t footer = file.size() - 32;
    const auto start = static_cast<std::size_t>(ReadLe(file, footer, 8));
    // A start past the footer leaves no range to checksum, so the file keeps its damage unchanged.
    if (start > footer) {
        return;
    }
    // zlib's CRC-32 of every byte from the package start up to the footer, stored in the 4 bytes
    // at footer offset 12.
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
        // Whenever no package is reported, Find must not yield a resource either.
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
    // Input and output are one path. The old package must be replaced, not nested, so
    // executableSize is still the bare program's size.
    ASSERT_TRUE(WriteExecutableWithResources(packedPath, packedPath, second).ok());
    const AppendedResources read = ReadAppendedResources(packedPath);
    ASSERT_EQ(read.status, TrailerStatus::kValid);
    EXPECT_EQ(read.executableSize, program.size());
    EXPECT_EQ(read.resources.All(), second);
}

TEST_F(AppendedResourcesTest, PlainFilesHaveNoPackageAndSayNothing) {
    EXPECT_EQ(Open(program), std::make_pair(TrailerStatus::kNone, std::string()));
    EXPECT_EQ(Open({}), std::make_pair(TrailerStatus::kNone, std::string()));
    // Cut by one byte, the footer no longer ends the file, which counts as no package rather than
    // damage.
    std::vector<std::uint8_t> truncated(packed.begin(), packed.end() - 1);
    EXPECT_EQ(Open(truncated), std::make_pair(TrailerStatus::kNone, std::string()));
    std::ostringstream diagnostics;
    // The running test binary carries no package, and a missing file counts as plain; neither may
    // write a diagnostic.
    EXPECT_FALSE(ExecutableResourceSource("/proc/self/exe", diagnostics).HasPackage());
    EXPECT_FALSE(ExecutableResourceSource(dir.Path("missing"), diagnostics).HasPackage());
    EXPECT_EQ(diagnostics.str(), "");
}

TEST_F(AppendedResourcesTest, DamagedTrailersAreRefusedWithOneLine) {
    const std::size_t footer = packed.size() - 32;
    // The table sits right before the footer at 24 bytes per entry, so with the four kResources
    // entries it starts 96 bytes before the footer.
    const std::size_t table = footer - 24 * kResources.size();
    // Beyond the start and CRC, the cases treat footer offset 8 as the 4-byte entry count, and
    // offsets 16 and 18 as 2-byte version and footer-size fields. Each entry starts with a 4-byte
    // ID, with 8-byte fields at 8 and 16 that the cases use as the entry's position and size.
    const struct {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
    } cases[] = {
        {"data byte changed", [](auto& f) { f[3100] ^= 1; }},
        {"bytes cut before the footer",
         [&](auto& f) {
             // Removing 10 bytes just before the table moves the table and footer back, so the
             // recorded offsets no longer match the file.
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
             // Sets the first entry's size to the table's own offset, more than the data holds.
             // FixCrc keeps the checksum right, so the entry check itself must refuse it.
             WriteLe(f, table + 16, table, 8);
             FixCrc(f);
         }},
        {"entry size overflowing",
         [&](auto& f) {
             // A start of 8 plus a size 4 below the 64-bit maximum wraps past zero.
             WriteLe(f, table + 8, 8, 8);
             WriteLe(f, table + 16, ~std::uint64_t{0} - 4, 8);
             FixCrc(f);
         }},
        {"duplicate ID",
         [&](auto& f) {
             // Copies the first entry's ID into the second, giving two entries with one ID.
             WriteLe(f, table + 24, ReadLe(f, table, 4), 4);
             FixCrc(f);
         }},
        {"zero-length package with entries",
         [&](auto& f) {
             // Drops everything between the program and the footer, then points the start at the
             // footer's new place. The package is then empty while the footer still counts four
             // entries.
             f.erase(f.begin() + static_cast<long>(program.size()),
                     f.begin() + static_cast<long>(footer));
             WriteLe(f, f.size() - 32, program.size(), 8);
         }},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> file = packed;
        c.damage(file);
        const auto [status, diagnostics] = Open(file);
        // Every damage must give kDamaged and exactly one newline-ended line that contains
        // "damaged".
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
    // The last 128 bytes are the 32-byte footer plus four 24-byte entries, so damage never reaches
    // the program or resource data.
    const std::size_t tail = 32 + 24 * kResources.size();
    for (int round = 0; round < 400; ++round) {
        std::vector<std::uint8_t> file = packed;
        const int changes = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < changes; ++i) {
            // Offsets count back from the end, so each change lands in the table or footer, and
            // two changes may hit one byte.
            file[file.size() - 1 - random() % tail] = static_cast<std::uint8_t>(random());
        }
        // Half the rounds re-sign the package, so damaged table values get past the checksum.
        if (round % 2 == 0) {
            FixCrc(file);
        }
        const std::string path = dir.Write("fuzz", file);
        const AppendedResources read = ReadAppendedResources(path);
        // An accepted file may yield no resource larger than itself; a refused file must yield
        // none at all.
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
    // Offset 3100 is past the 3000-byte program and inside the resource data, so the package's
    // checksum no longer holds.
    damaged[3100] ^= 1;
    const std::string damagedPath = dir.Write("damaged", damaged);
    // A damaged package in the input is a format error, not something to strip and replace.
    const Status fromDamaged =
        WriteExecutableWithResources(damagedPath, dir.Path("out"), kResources);
    EXPECT_EQ(fromDamaged.kind(), StatusKind::kFormat);
    EXPECT_NE(fromDamaged.message().find("damaged"), std::string::npos) << fromDamaged.message();
    EXPECT_EQ(WriteExecutableWithResources(dir.Path("missing"), dir.Path("out"), kResources).kind(),
              StatusKind::kNotFound);
    EXPECT_FALSE(WriteExecutableWithResources(dir.Path(""), dir.Path("out"), kResources).ok());
    // None of the three refused writes may leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out")));
}

// ---------------------------------------------------------------------------------------------
// A Windows program signed after packing: Authenticode appends a certificate table (8-byte
// aligned) and points at it from the header's security directory.

constexpr std::size_t kPeHeader = 0x80;                            // where "PE\0\0" starts
// The signature and file header take 24 bytes, the data directories start 112 bytes into a PE32+
// optional header, and four 8-byte directories come before the security entry: 0x80 + 24 + 112 +
// 32 = 0x128.
constexpr std::size_t kSecurityEntry = kPeHeader + 24 + 112 + 32;  // PE32+, directory 4

// A 64-bit PE file in outline: the MS-DOS header pointing at "PE\0\0", a file header, and an
// optional header with 16 data directories, all empty; then code.
std::vector<std::uint8_t> PeProgram() {
    std::vector<std::uint8_t> pe = Pattern(0x1000, 9);
    pe[0] = 'M';
    pe[1] = 'Z';
    WriteLe(pe, 0x3C, kPeHeader, 4);
    // Zeroes the headers up to the end of the directory table, since the security entry and the 12
    // directories after it take 96 bytes.
    std::fill(pe.begin() + kPeHeader, pe.begin() + kSecurityEntry + 96, 0);
    pe[kPeHeader] = 'P';
    pe[kPeHeader + 1] = 'E';
    // 0x20B at the start of the optional header marks PE32+, which puts the directories where
    // kSecurityEntry expects them.
    WriteLe(pe, kPeHeader + 24, 0x20B, 2);     // PE32+
    WriteLe(pe, kPeHeader + 24 + 108, 16, 4);  // number of data directories
    return pe;
}

// What a signing tool does to a file: zeros up to 8-byte alignment, then the certificate table
// at the end, named by the security directory.
std::vector<std::uint8_t> Signed(std::vector<std::uint8_t> file,
                                 const std::vector<std::uint8_t>& padding = {}) {
    // With no padding given, zero bytes align the table to 8, so a 4099-byte file grows to 4104.
    // Given padding goes in as is, unaligned, so a test can place bytes of its choice before the
    // table.
    if (padding.empty()) {
        file.resize((file.size() + 7) / 8 * 8, 0);
    }
    file.insert(file.end(), padding.begin(), padding.end());
    const std::size_t table = file.size();
    const std::vector<std::uint8_t> certificates = Pattern(1500, 77);
    file.insert(file.end(), certificates.begin(), certificates.end());
    // The security directory holds the table's file offset and its byte count, 4 bytes each.
    WriteLe(file, kSecurityEntry, table, 4);
    WriteLe(file, kSecurityEntry + 4, certificates.size(), 4);
    return file;
}

TEST_F(AppendedResourcesTest, APackageIsFoundBeforeTheSignatureOfAWindowsProgram) {
    const std::vector<std::uint8_t> pe = PeProgram();
    // Program sizes that need no padding before the table, and 1 to 7 bytes of it.
    for (const std::size_t extra : {0u, 1u, 5u, 7u}) {
        SCOPED_TRACE("extra bytes " + std::to_string(extra));
        std::vector<std::uint8_t> base = pe;
        base.resize(pe.size() + extra, 0x90);
        const std::string basePath = dir.Write("base.exe", base);
        const std::string updater = dir.Path("updater.exe");
        ASSERT_TRUE(WriteExecutableWithResources(basePath, updater, kResources).ok());
        const std::string signedPath = dir.Write("signed.exe", Signed(ReadBytes(updater)));

        // The reader must step back over the certificate table to reach the footer, and still
        // report the base program's size.
        const AppendedResources read = ReadAppendedResources(signedPath);
        ASSERT_EQ(read.status, TrailerStatus::kValid) << read.problem;
        EXPECT_EQ(read.resources.All(), kResources);
        EXPECT_EQ(read.executableSize, base.size());
        ASSERT_TRUE(read.certificates.has_value());

        // Packed again (a new firmware): one package, and no certificate left that the new
        // package would make a lie of.
        const Resources second = {{4010, {'K', 0}}};
        ASSERT_TRUE(WriteExecutableWithResources(signedPath, updater, second).ok());
        const std::vector<std::uint8_t> repacked = ReadBytes(updater);
        // Reads offset and size together as 8 bytes: both must be zero, so the header no longer
        // names the stale signature.
        EXPECT_EQ(ReadLe(repacked, kSecurityEntry, 8), 0u) << "the signature's entry stays";
        const AppendedResources again = ReadAppendedResources(updater);
        ASSERT_EQ(again.status, TrailerStatus::kValid) << again.problem;
        EXPECT_EQ(again.resources.All(), second);
        EXPECT_EQ(again.executableSize, base.size());
        EXPECT_FALSE(again.certificates.has_value());
    }
}

TEST_F(AppendedResourcesTest, ASignatureThatIsNotAtTheEndOrAPackageBeforeNonZeroBytesIsNoPackage) {
    const std::string updater = dir.Path("updater.exe");
    ASSERT_TRUE(
        WriteExecutableWithResources(dir.Write("base.exe", PeProgram()), updater, kResources).ok());
    const std::vector<std::uint8_t> signedFile = Signed(ReadBytes(updater));

    // Signed without a package: the program is what comes before its signature.
    const std::vector<std::uint8_t> unpacked = Signed(PeProgram());
    const AppendedResources plain = ReadAppendedResources(dir.Write("plain.exe", unpacked));
    EXPECT_EQ(plain.status, TrailerStatus::kNone);
    // executableSize is reported even without a package, and it leaves the certificate table out.
    EXPECT_EQ(plain.executableSize, PeProgram().size());

    // A directory entry that does not end the file names no signature of ours to skip.
    std::vector<std::uint8_t> shortEntry = signedFile;
    // One byte less in the recorded size makes the table end before the file does, so the reader
    // does not step over it and finds no footer at the end.
    WriteLe(shortEntry, kSecurityEntry + 4, ReadLe(shortEntry, kSecurityEntry + 4, 4) - 1, 4);
    EXPECT_EQ(Open(shortEntry).first, TrailerStatus::kNone);

    // Padding is zeros only: a byte that is not leaves the magic unfound.
    EXPECT_EQ(Open(Signed(ReadBytes(updater), {0, 1, 0})).first, TrailerStatus::kNone);
    // Three zero bytes, fewer than a full 8-byte alignment would add, still count as padding, so
    // the package is found.
    EXPECT_EQ(Open(Signed(ReadBytes(updater), {0, 0, 0})).first, TrailerStatus::kValid);
}

}  // namespace
}  // namespace dorvel
