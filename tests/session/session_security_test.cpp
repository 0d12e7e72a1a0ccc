// The 32-bit family's security word: which word each chip gets for each level, and at which
// point of the session it is written.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session_bench.h"

namespace dorvel::test {
namespace {

enum class When { kNever, kBySession, kBeforeErase, kAfterVerify };

struct SecurityCase {
    int row;
    int level;
    uint16_t deviceWord;  // what the chip reports before the session
    When when;
    uint16_t written;
};

// Where the one security write fell among the session's reports.
When WhereWritten(const std::vector<ReportNote>& notes) {
    const int write = FindReport(notes, Role::kCommand, 0x03);
    if (write == 0) {
        return When::kNever;
    }
    const int erase = FindReport(notes, Role::kCommand, 0x04);
    const int program = FindReport(notes, Role::kCommand, 0x05);
    if (erase != 0 && write < erase) {
        return When::kBeforeErase;
    }
    if (write < program) {
        return When::kBySession;
    }
    // After the verify report, which is the plain read after the last block.
    int lastPlainRead = 0;
    for (size_t i = 0; i < notes.size(); ++i) {
        if (notes[i].role == Role::kPlainRead) {
            lastPlainRead = static_cast<int>(i) + 1;
        }
    }
    return write > lastPlainRead ? When::kAfterVerify : When::kNever;
}

class SecurityWord : public testing::TestWithParam<SecurityCase> {};

TEST_P(SecurityWord, IsWrittenOnceWhereTheChipNeedsIt) {
    const SecurityCase& security = GetParam();
    SessionBench bench(security.row);
    bench.Device().m_extra[2] = static_cast<uint8_t>(security.deviceWord & 0xFF);
    bench.Device().m_extra[3] = static_cast<uint8_t>(security.deviceWord >> 8);
    bench.Params().codeSecurityLevel = security.level;
    bench.Run();
    EXPECT_EQ(bench.Results(), std::vector<int>{1});
    if (security.when == When::kNever) {
        EXPECT_TRUE(bench.Device().m_securityWrites.empty());
        return;
    }
    EXPECT_EQ(bench.Device().m_securityWrites, std::vector<uint16_t>{security.written});
    EXPECT_EQ(WhereWritten(bench.Device().m_notes), security.when);
}

std::string Name(const testing::TestParamInfo<SecurityCase>& param) {
    const int level = param.param.level;
    return "Row" + std::to_string(param.param.row) + "Level" +
           (level < 0 ? "Minus" + std::to_string(-level) : std::to_string(level)) + "From" +
           std::to_string(param.param.deviceWord);
}

INSTANTIATE_TEST_SUITE_P(
    Chips, SecurityWord,
    testing::Values(
        // KR32M31, KR32M51, KR32M71: after the verify.
        SecurityCase{9, 0, 0xFFFF, When::kAfterVerify, 0xFFFF},
        SecurityCase{10, 1, 0xFFFF, When::kAfterVerify, 0x5A5A},
        SecurityCase{11, 2, 0xFFFF, When::kAfterVerify, 0xA5A5},
        SecurityCase{9, 3, 0xFFFF, When::kAfterVerify, 0x55AA},
        SecurityCase{10, 9, 0xFFFF, When::kAfterVerify, 0x55AA},
        // KR32M82: after the verify, unless the chip already has the requested level.
        SecurityCase{13, 0, 0xFFFF, When::kAfterVerify, 0x0000},
        SecurityCase{13, 1, 0x0000, When::kAfterVerify, 0x5A5A},
        SecurityCase{13, 3, 0x1234, When::kAfterVerify, 0x55AA},
        SecurityCase{13, 1, 0x5A5A, When::kNever, 0}, SecurityCase{13, 2, 0xA5A5, When::kNever, 0},
        // KR32M32B: by its session, before the flow; never again.
        SecurityCase{14, 0, 0xFFFF, When::kBySession, 0x0000},
        SecurityCase{14, 1, 0xFFFF, When::kBySession, 0x5A5A},
        SecurityCase{14, 2, 0x5A5A, When::kBySession, 0xA5A5},
        SecurityCase{14, 3, 0xFFFF, When::kBySession, 0x55AA},
        SecurityCase{14, -1, 0xFFFF, When::kBySession, 0x55AA},
        // KR32M40, KR32M60: before the erase, which a CS3 chip may also have.
        SecurityCase{17, 0, 0xFFFF, When::kBeforeErase, 0xFFFF},
        SecurityCase{18, 1, 0xFFFF, When::kBeforeErase, 0x5A5A},
        SecurityCase{17, 3, 0x55AA, When::kBeforeErase, 0xC3C3},
        SecurityCase{18, 3, 0xC3C3, When::kBeforeErase, 0xC3C3}),
    Name);

TEST(SecurityWord, KeepsTheExtraVersionBytesAroundTheWord) {
    SessionBench bench(9);
    bench.Device().m_extra[0] = 0x12;
    bench.Device().m_extra[1] = 0x34;
    bench.Params().codeSecurityLevel = 2;
    bench.Run();
    EXPECT_EQ(bench.Results(), std::vector<int>{1});
    const uint8_t expected[4] = {0x12, 0x34, 0xA5, 0xA5};
    EXPECT_TRUE(std::equal(expected, expected + 4, bench.Session().m_extraVersion));
}

// The flag of one KR32M82 session must not leak into the next.
TEST(SecurityWord, KR32M82DecidesAgainAtEverySession) {
    SessionBench unchanged(13);
    unchanged.Device().m_extra[2] = 0x5A;
    unchanged.Device().m_extra[3] = 0x5A;
    unchanged.Params().codeSecurityLevel = 1;
    unchanged.Run();
    EXPECT_TRUE(unchanged.Device().m_securityWrites.empty());
    EXPECT_FALSE(unchanged.Session().m_securityChange);

    SessionBench next(13);
    next.Session().m_securityChange = false;  // as the previous session left it
    next.Params().codeSecurityLevel = 1;
    next.Run();
    EXPECT_EQ(next.Device().m_securityWrites, std::vector<uint16_t>{0x5A5A});
}

}  // namespace
}  // namespace dorvel::test
