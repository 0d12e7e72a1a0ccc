/*
 * Tests ParseReportDescriptor on a table of descriptors from real devices, from single item
 * encodings and from malformed input, each with the four capability values it must yield. Two
 * sweeps follow: every proper prefix of whole descriptors, then random bytes. Every malformed
 * input must give no descriptor and zero for each count. The sweeps rely on the sanitizer build to
 * catch any read past the buffer.
 */
#include "hid/report_descriptor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "descriptors.h"

namespace dorvel {
namespace {

using Bytes = std::vector<uint8_t>;
namespace d = test::descriptors;

// Joins the parts in order into one buffer; an empty part adds nothing.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Wraps items in one vendor application collection.
Bytes InVendorCollection(const Bytes& items) {
    return Concat({{0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01}, items, {0xC0}});
}

// Expected output of one case. The fields match ReportDescriptorCaps one to one, and name doubles
// as the generated test name.
struct ParseCase {
    std::string name;
    Bytes descriptor;
    bool hasDescriptor;
    uint16_t featureReportByteLength;
    uint16_t featureValueCapCount;
    uint8_t firstFeatureReportId;
};

// Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseReportDescriptorTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseReportDescriptorTest, GivesTheCapsDiscoveryNeeds) {
    const ParseCase& c = GetParam();
    // Each field is compared on its own, so a failure names the capability that differs.
    const ReportDescriptorCaps caps = ParseReportDescriptor(c.descriptor);
    EXPECT_EQ(caps.hasDescriptor, c.hasDescriptor);
    EXPECT_EQ(caps.featureReportByteLength, c.featureReportByteLength);
    EXPECT_EQ(caps.featureValueCapCount, c.featureValueCapCount);
    EXPECT_EQ(caps.firstFeatureReportId, c.firstFeatureReportId);
}

// Feature lengths are one more than the data size in the case name (8 bytes give 9, 64 give 65).
// The expected length therefore counts a leading report byte even when the descriptor uses no
// report IDs, which firstFeatureReportId shows as 0. Fault cases expect zeros everywhere, never
// partial results.
const ParseCase kParseCases[] = {
    // Real devices.
    {"Vendor8ByteFeature", d::kVendor8, true, 9, 1, 0},
    {"Vendor64ByteFeatureBesideInputAndOutput", d::kVendor64, true, 65, 1, 0},
    {"KeyboardWithReportIds", d::kKeyboardWithReportIds, true, 9, 1, 3},
    {"BootKeyboardHasNoFeatureReport", d::kBootKeyboard, true, 0, 0, 0},
    {"SeveralFeatureReportsOfDifferentSizes", d::kPowerDeviceFeatures, true, 8, 8, 1},
    // Item encodings and global state.
    {"LongItemsAreSkipped",
     Concat({Bytes(d::kVendor8.begin(), d::kVendor8.begin() + 7),
             {0xFE, 0x02, 0xF0, 0xAA, 0xBB},
             Bytes(d::kVendor8.begin() + 7, d::kVendor8.end()),
             {0xFE, 0x00, 0x10}}),
     true, 9, 1, 0},
    {"BitsOfOneReportAreSummedThenRoundedUp",
     InVendorCollection({0x85, 0x07, 0x75, 0x03, 0x95, 0x03, 0x09, 0x01, 0xB1, 0x02}), true, 3, 1,
     7},
    {"PopRestoresReportIdAndCount",
     InVendorCollection({0x85, 0x01, 0x75, 0x08, 0x95, 0x40, 0xA4, 0x85, 0x02, 0x95,
                         0x08, 0x09, 0x01, 0xB1, 0x02, 0xB4, 0x09, 0x01, 0xB1, 0x02}),
     true, 65, 2, 2},
    {"OneBitFieldsAreButtonsNotValues",
     InVendorCollection(
         {0x85, 0x05, 0x75, 0x01, 0x95, 0x08, 0x19, 0x01, 0x29, 0x08, 0x25, 0x01, 0xB1, 0x02}),
     true, 2, 0, 0},
    {"ArrayFieldsAreButtonsNotValues", InVendorCollection({0x75, 0x08, 0x95, 0x08, 0xB1, 0x00}),
     true, 9, 0, 0},
    {"PaddingTakesRoomButIsNoValue", InVendorCollection({0x75, 0x08, 0x95, 0x04, 0xB1, 0x03}), true,
     5, 0, 0},
    {"OneValuePerUsageAtMostOnePerCount",
     InVendorCollection({0x75, 0x08, 0x95, 0x02, 0x09, 0x01, 0x09, 0x02, 0x09, 0x03, 0xB1, 0x02}),
     true, 3, 2, 0},
    {"ReservedItemTypeIsIgnored", Concat({{0x0C, 0x3C, 0x01, 0x02}, d::kVendor8}), true, 9, 1, 0},
    // Faults: no capabilities.
    {"Empty", {}, false, 0, 0, 0},
    {"NoCollection", {0x75, 0x08, 0x95, 0x08, 0xB1, 0x02}, false, 0, 0, 0},
    {"EndWithoutCollection", Concat({d::kVendor8, {0xC0}}), false, 0, 0, 0},
    {"UnclosedCollection", Bytes(d::kVendor8.begin(), d::kVendor8.end() - 1), false, 0, 0, 0},
    {"PopWithoutPush", InVendorCollection({0xB4}), false, 0, 0, 0},
    {"ReportIdZero", InVendorCollection({0x85, 0x00}), false, 0, 0, 0},
    {"ReportIdWiderThanAByte", InVendorCollection({0x86, 0x00, 0x01}), false, 0, 0, 0},
    {"ShortItemCutShort", Concat({d::kVendor8, {0x26, 0xFF}}), false, 0, 0, 0},
    {"LongItemCutShort", Concat({d::kVendor8, {0xFE, 0x05, 0x00, 0x01, 0x02}}), false, 0, 0, 0},
    {"LongItemHeaderCutShort", Concat({d::kVendor8, {0xFE, 0x05}}), false, 0, 0, 0},
    {"ReportTooLongForItsLength",
     InVendorCollection({0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0xB1, 0x02}),
     false, 0, 0, 0},
};

// The generator turns each case's name into its test name, so names must stay unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Descriptors, ParseReportDescriptorTest, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& param) {
                             return param.param.name;
                         });

// A descriptor cut anywhere leaves a collection open or an item incomplete. Each prefix is
// copied to a buffer of its own size so that the sanitizers see any read past it.
TEST(ParseReportDescriptorTruncation, EveryProperPrefixHasNoCapabilities) {
    // Only proper prefixes: the loop starts at the empty one and stops one byte short of the whole
    // descriptor, which is valid.
    for (const Bytes* whole : {&d::kVendor8, &d::kVendor64, &d::kPowerDeviceFeatures}) {
        for (size_t length = 0; length < whole->size(); ++length) {
            // The cast gives the iterator arithmetic a signed offset.
            const Bytes prefix(whole->begin(), whole->begin() + static_cast<long>(length));
            EXPECT_FALSE(ParseReportDescriptor(prefix).hasDescriptor) << "length " << length;
        }
    }
}

// Random bytes must never read out of bounds (run under the sanitizers) and any result must be
// self-consistent.
TEST(ParseReportDescriptorTruncation, RandomBytesStayWithinBounds) {
    // A fixed seed gives every run the same inputs, so a failure reproduces.
    std::mt19937 random(12345);
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 0 to 47 bytes, and each byte is the low byte of one draw.
        Bytes bytes(random() % 48);
        for (uint8_t& byte : bytes) {
            byte = static_cast<uint8_t>(random());
        }
        const ReportDescriptorCaps caps = ParseReportDescriptor(bytes);
        // An accepted descriptor may yield any values; only a refusal must carry zero length and
        // zero count.
        if (!caps.hasDescriptor) {
            EXPECT_EQ(caps.featureReportByteLength, 0);
            EXPECT_EQ(caps.featureValueCapCount, 0);
        }
    }
}

}  // namespace
}  // namespace dorvel
