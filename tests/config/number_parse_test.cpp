/*
 * Pins the four number readers to the same kinds of input, showing where they part:
 * ParseProfileInt turns anything unreadable into 0, ParseHexAwareInt64 and ParseUsbId return
 * nullopt, and ParseHexDigits takes bare hex digits only.
 */
#include "config/number_parse.h"

#include <gtest/gtest.h>

namespace dorvel {
namespace {

// "4294967297" is 2^32 + 1, so wrapping at 32 bits leaves 1; "2E7B" stops at the letter because
// without 0x only decimal digits count.
TEST(ProfileIntTest, ReadsLeadingNumberAndIgnoresTheRest) {
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"0", 0},  {"265", 265}, {"12abc", 12}, {"-7", -7},
        {"+7", 7}, {"abc", 0},   {"", 0},       {"0x0100", 256},
        {"0x", 0}, {"2E7B", 2},  {"300", 300},  {"4294967297", 1},  // wraps at 32 bits
        {"-", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseProfileInt(c.text), c.value) << c.text;
    }
}

// "0x0x2E7B" yields 0, not 0x2E7B, because reading stops at the second x.
TEST(HexAwareIntTest, DecimalOrPrefixedHexStoppingAtForeignCharacters) {
    const struct {
        const char* text;
        std::optional<int64_t> value;
    } cases[] = {
        {"0x0109", 265},      {"265", 265},          {"  0x1A", 26},       {"-0x10", -16},
        {"0X2e7b", 0x2E7B},   {"2E7B", 2},           {"0x2E7Bzz", 0x2E7B}, {"", std::nullopt},
        {"0x", std::nullopt}, {"x12", std::nullopt}, {"0x0x2E7B", 0},      {"-", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseHexAwareInt64(c.text), c.value) << c.text;
    }
}

TEST(UsbIdTest, OnlyA16BitNumberNamesADevice) {
    EXPECT_EQ(ParseUsbId("0x2E7B"), 0x2E7B);
    EXPECT_EQ(ParseUsbId("2E7B"), 2);  // decimal digits before the letter
    EXPECT_EQ(ParseUsbId("0xFFFF"), 0xFFFF);
    EXPECT_EQ(ParseUsbId("0x12E7B"), std::nullopt);  // would alias 0x2E7B if cut to 16 bits
    EXPECT_EQ(ParseUsbId("-1"), std::nullopt);
    EXPECT_EQ(ParseUsbId(""), std::nullopt);
    EXPECT_EQ(ParseUsbId("0x"), std::nullopt);
}

TEST(HexDigitsTest, AcceptsOneToSixteenHexDigitsOnly) {
    EXPECT_EQ(ParseHexDigits("00001234"), 0x1234U);
    EXPECT_EQ(ParseHexDigits("a1B2c3D4"), 0xA1B2C3D4U);
    EXPECT_EQ(ParseHexDigits("FFFFFFFFFFFFFFFF"), UINT64_MAX);
    EXPECT_EQ(ParseHexDigits(""), std::nullopt);
    EXPECT_EQ(ParseHexDigits("12G4"), std::nullopt);
    // A 0x prefix is refused, and seventeen digits, one more than 64 bits can hold, give nullopt.
    EXPECT_EQ(ParseHexDigits("0x12"), std::nullopt);
    EXPECT_EQ(ParseHexDigits("10000000000000000"), std::nullopt);
}

}  // namespace
}  // namespace dorvel
