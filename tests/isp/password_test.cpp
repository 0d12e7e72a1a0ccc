/*
 * Feeds each table row to CheckPassword and checks one of two outcomes. A refused text must carry
 * exactly the expected message. An accepted text must yield four bytes, with each pair of decimal
 * digits read as one hex byte, so "47018253" packs to 0x47 0x01 0x82 0x53.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "isp/password.h"

namespace dorvel {
namespace {

struct PasswordCase {
    const char* text;
    const char* message;  // nullptr: accepted
    // Only compared when message is nullptr; refusal rows leave it zeroed with {}.
    uint8_t bytes[4];
};

class PasswordTest : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(PasswordTest, RefusesWithTheSpecificTextOrPacksDigitPairs) {
    const PasswordCase& c = GetParam();
    const PasswordCheck check = CheckPassword(c.text);
    if (c.message == nullptr) {
        ASSERT_TRUE(check.ok);
        EXPECT_EQ(0, std::memcmp(c.bytes, check.bytes, 4));
    } else {
        ASSERT_FALSE(check.ok);
        // EXPECT_STREQ compares the text, so an equal message held at another address still
        // passes.
        EXPECT_STREQ(c.message, check.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PasswordTest,
    ::testing::Values(PasswordCase{"", kPasswordEmpty, {}},
                      PasswordCase{"4701825", kPasswordTooShort, {}},
                      PasswordCase{"4701825A", kPasswordNotDigits, {}},
                      PasswordCase{"4701 253", kPasswordNotDigits, {}},
                      PasswordCase{"00000000", nullptr, {0x00, 0x00, 0x00, 0x00}},
                      PasswordCase{"99999999", nullptr, {0x99, 0x99, 0x99, 0x99}},
                      PasswordCase{"47018253", nullptr, {0x47, 0x01, 0x82, 0x53}},
                      // The box takes 8 characters; a ninth never reaches the check.
                      PasswordCase{"47018253X", nullptr, {0x47, 0x01, 0x82, 0x53}}));

}  // namespace
}  // namespace dorvel
