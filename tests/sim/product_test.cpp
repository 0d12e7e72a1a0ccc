// The product in user mode: found under its own IDs, it becomes the boot loader on its switch
// report (in place, or by leaving and returning at once), and goes back on Return User Mode.

#include <gtest/gtest.h>

#include <string>

#include "hid/hid_slots.h"
#include "sim/sim_settings.h"
#include "sim_rig.h"

namespace dorvel::sim::test {
namespace {

// Discovery finds the product under these IDs before any switch;
// ReturnUserModeBringsTheProductBack also writes this VID as a literal, so the two must stay
// equal.
constexpr uint16_t kProductVid = 0x2E7B;
constexpr uint16_t kProductPid = 0x9423;

// A parse error is only a non-fatal expectation, and the result's settings are returned anyway, so
// the test runs on and fails later instead of stopping here.
SimSettings Settings(const std::string& text) {
    const SimSettingsResult parsed = ParseSimSettings(text);
    EXPECT_TRUE(parsed.Ok()) << parsed.error;
    return parsed.settings;
}

// samePath also decides whether the slot that discovery opened still reaches the unit after the
// switch.
struct SwitchCase {
    const char* settings;
    bool samePath;
    bool bootLoaderIds;  // the interface now enumerates under the boot loader's IDs
};

// Names each case by the text after "user-mode=", so "user-mode=renumber" gives "renumber"; every
// case's text has to start with that prefix.
std::string StyleName(const testing::TestParamInfo<SwitchCase>& param) {
    return std::string(param.param.settings).substr(std::string("user-mode=").size());
}

class ProductSwitchTest : public testing::TestWithParam<SwitchCase> {};

TEST_P(ProductSwitchTest, SwitchReportMakesTheBootLoader) {
    const SwitchCase c = GetParam();
    SimRig rig(0, MakeImage(0, 1), Settings(c.settings));
    // While the unit is still the product, a search under the row's boot-loader IDs finds nothing.
    ASSERT_EQ(rig.Discover(), 0) << "the boot loader is not there yet";
    ASSERT_EQ(rig.Discover(kProductVid, kProductPid), 1);
    const std::string productPath = rig.Unit().Path();
    EXPECT_FALSE(rig.Unit().InBootLoader());

    // Empty command text is what the product takes as its switch report, as
    // SwitchesOnlyOnTheCommandItExpects shows.
    ASSERT_TRUE(ReturnBootMode(rig.Link(), 0, "", 0));

    EXPECT_TRUE(rig.Unit().InBootLoader());
    // inplace and reattach keep the path; renumber gives the unit a new one.
    EXPECT_EQ(rig.Unit().Path() == productPath, c.samePath);
    const std::vector<SimInterface> interfaces = rig.Backend().Interfaces();
    ASSERT_EQ(interfaces.size(), 1u);
    EXPECT_EQ(interfaces[0].info.productId == 0x7300, c.bootLoaderIds);
    // The session goes on with slot 0 as discovery left it.
    uint8_t version[4] = {};
    // The session still holds the old path, so only a switch that keeps it can answer; after
    // renumber the read fails with RETURN_OUT_FAILED.
    EXPECT_EQ(rig.Isp().GetFirmwareVersion(version),
              c.samePath ? RETURN_SUCCESS : RETURN_OUT_FAILED);
    EXPECT_EQ(rig.Unit().State().switches, 1);
}

TEST_P(ProductSwitchTest, ReturnUserModeBringsTheProductBack) {
    const SwitchCase c = GetParam();
    SimRig rig(0, MakeImage(0, 1), Settings(c.settings));
    ASSERT_EQ(rig.Discover(kProductVid, kProductPid), 1);
    ASSERT_TRUE(ReturnBootMode(rig.Link(), 0, "", 0));
    // A reattach or renumber switch brings the unit back under the boot loader's PID, while an
    // in-place switch keeps the product's IDs.
    ASSERT_EQ(rig.Discover(0x2E7B, c.bootLoaderIds ? 0x7300 : kProductPid), 1);

    ASSERT_EQ(rig.Isp().ReturnUserMode(), RETURN_SUCCESS);

    EXPECT_FALSE(rig.Unit().InBootLoader());
    EXPECT_EQ(rig.Discover(kProductVid, kProductPid), 1);
    EXPECT_EQ(rig.Unit().State().userModeReturns, 1);
}

INSTANTIATE_TEST_SUITE_P(Styles, ProductSwitchTest,
                         testing::Values(SwitchCase{"user-mode=inplace", true, false},
                                         SwitchCase{"user-mode=reattach", true, true},
                                         SwitchCase{"user-mode=renumber", false, true}),
                         StyleName);

TEST(Product, SwitchesOnlyOnTheCommandItExpects) {
    struct Case {
        int row;
        const char* settings;
        const char* commandText;  // what the host sends (ReturnBootMode's command text)
        bool switches;
    };
    // Empty text sends the row's default switch report. A wrong report, or a switch-cmd that
    // replaces the expected bytes, stops the switch; fail-send=switch makes the send itself fail.
    const Case cases[] = {
        {0, "user-mode=reattach", "", true},
        {0, "user-mode=reattach", "AA55A55AFF003381", false},
        {6, "user-mode=reattach", "", true},  // the touch panel's report ends in 0x81
        {6, "user-mode=reattach", "AA55A55AFF0033CC", false},
        {0, "user-mode=reattach,switch-cmd=0102030405060708", "", false},
        {0, "user-mode=reattach,switch-cmd=0102030405060708", "0102030405060708", true},
        {0, "user-mode=reattach,fail-send=switch", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + " / " + c.commandText);
        SimRig rig(c.row, MakeImage(c.row, 1), Settings(c.settings));
        ASSERT_EQ(rig.Discover(kProductVid, kProductPid), 1);
        (void)ReturnBootMode(rig.Link(), c.row, c.commandText, 0);
        EXPECT_EQ(rig.Unit().InBootLoader(), c.switches);
    }
}

// product-version is read both as the link's device version and as the first two answer bytes, low
// byte first: 0x0109 gives 0x09 then 0x01.
TEST(Product, AnswersTheCheckDeviceQueryWithItsRelease) {
    SimRig rig(12, MakeImage(12, 1),
               Settings("user-mode=inplace,product=1234:5678,product-version=0109"));
    ASSERT_EQ(rig.Discover(0x1234, 0x5678), 1);
    EXPECT_EQ(rig.Link().DeviceVersion(), 0x0109u);
    std::vector<uint8_t> query(64, 0);
    // The fixed eight-byte head of the check-device query; the rest of the 64-byte report stays
    // zero.
    const uint8_t head[8] = {0xAA, 0x55, 0xA5, 0x5A, 0xFF, 0x00, 0x33, 0x01};
    std::copy(head, head + 8, query.begin());
    ASSERT_TRUE(rig.Set(query));
    const std::optional<std::vector<uint8_t>> answer = rig.Get();
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)[0], 0x09);
    EXPECT_EQ((*answer)[1], 0x01);
    EXPECT_EQ(rig.Unit().State().reports.back().kind, ReportKind::kQuery);
}

TEST(Bench, AttachesEveryUnitOnItsOwnPathAndTakesThemAway) {
    SimBackend backend;
    {
        const std::vector<uint8_t> image = MakeImage(9, 1);
        // The bench lives only inside this block; its destructor has to take every interface away,
        // which is checked after the block ends.
        SimulatedBench bench(backend, 9, image.data(), image.size(), Settings("devices=3"));
        ASSERT_EQ(bench.UnitCount(), 3);
        const std::vector<SimInterface> interfaces = backend.Interfaces();
        ASSERT_EQ(interfaces.size(), 3u);
        EXPECT_NE(interfaces[0].info.path, interfaces[1].info.path);
        EXPECT_NE(interfaces[0].info.instance, interfaces[1].info.instance);
        // Each unit, the last included, lists the same 65-byte feature report length.
        EXPECT_EQ(interfaces[2].info.featureReportByteLength, 65);
    }
    EXPECT_TRUE(backend.Interfaces().empty());
}

TEST(Bench, AccessDeniedIsSeenButNotOpened) {
    // The interface is listed but cannot be opened, so discovery counts nothing and the link
    // records one denied path.
    SimRig rig(0, MakeImage(0, 1), Settings("access=denied"));
    EXPECT_EQ(rig.Discover(), 0);
    EXPECT_EQ(rig.Link().PermissionDenied().size(), 1u);
}

TEST(Bench, NoImageGivesTheChipsOwnVersion) {
    SimBackend backend;
    // With no image (nullptr, 0) the bench has no stamp to read and reports the chip's own
    // version.
    SimulatedBench bench(backend, 4, nullptr, 0);
    EXPECT_EQ(bench.State().version, (std::array<uint8_t, 4>{0x00, 0x05, 0x00, 0x00}));
}

}  // namespace
}  // namespace dorvel::sim::test
