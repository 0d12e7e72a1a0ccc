/*
 * Checks the SHA-256 helpers two ways. Sha256Hex must give fixed hex digests for in-memory inputs
 * taken from the suite's rows. Sha256OfFile must give the same result as Sha256Hex for the same
 * bytes written to a temporary file. Once that file is deleted, Sha256OfFile must return a failing
 * Status whose message contains the path.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "image/sha256.h"

namespace dorvel {
namespace {

struct HashCase {
    const char* name;
    std::string input;
    const char* digest;
};

// Views the string's bytes in place, with no copy, so the span is valid only while text lives;
// both callers pass strings that outlive the hash call.
std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class Sha256Vectors : public testing::TestWithParam<HashCase> {};

// Published vectors, and lengths on both sides of where the length no longer fits in the last
// block (55, 56, 64 bytes).
TEST_P(Sha256Vectors, MatchTheStandard) {
    EXPECT_EQ(Sha256Hex(Bytes(GetParam().input)), GetParam().digest);
}

INSTANTIATE_TEST_SUITE_P(
    Records, Sha256Vectors,
    testing::Values(
        HashCase{"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        HashCase{"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        HashCase{"TwoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                 "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        HashCase{"MillionA", std::string(1000000, 'a'),
                 "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        HashCase{"Bytes55", std::string(55, 'a'),
                 "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        HashCase{"Bytes56", std::string(56, 'a'),
                 "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        HashCase{"Bytes64", std::string(64, 'a'),
                 "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"}),
    [](const testing::TestParamInfo<HashCase>& row) { return std::string(row.param.name); });

TEST(Sha256File, HashesAFileLargerThanOneReadAndNamesAMissingOne) {
    // The process id in the name keeps test processes that run at the same time from writing the
    // same file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("dorvel-sha-" + std::to_string(::getpid())))
            .string();
    std::string content;
    for (int i = 0; i < 200000; ++i) {
        // Keeps the low 8 bits of i*7 plus i>>9, so the pattern shifts every 512 positions; for i
        // = 600 that is 4200 + 1 = 4201, low byte 0x69.
        content += static_cast<char>(i * 7 + (i >> 9));
    }
    // Binary mode, so the bytes reach the file unchanged on platforms that translate line ends.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
    std::string hex;
    ASSERT_TRUE(Sha256OfFile(path, hex).ok());
    EXPECT_EQ(hex, Sha256Hex(Bytes(content)));
    std::filesystem::remove(path);

    // The same path, removed just above, now names a missing file.
    const Status missing = Sha256OfFile(path, hex);
    EXPECT_FALSE(missing.ok());
    EXPECT_NE(missing.message().find(path), std::string::npos);
}

}  // namespace
}  // namespace dorvel
