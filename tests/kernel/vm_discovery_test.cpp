// Discovery through the kernel: what "dorvel-isp-cli list" finds on /dev/hidraw nodes that uhid
// devices with real report descriptors made, and what it says when it may not open them.

#include <gtest/gtest.h>

#include <string>

#include "isp/chip_table.h"
#include "vm_support.h"

namespace dorvel::kernel {
namespace {

std::string Hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

struct BootLoaderCase {
    const char* chip;
    const char* file;
    int featureLength;  // report ID byte included
};

// Two identical boot loaders: both get slots, in node order, each named by its HID device.
TEST(KernelDiscovery, ListShowsBootLoadersInNodeOrderWithTheirReportLength) {
    const BootLoaderCase cases[] = {
        {"KR8M454", "KR8M454-sample.KR8", 9},
        {"KR32M3x", "KR32M3x-sample.hex", 65},
    };
    for (const BootLoaderCase& each : cases) {
        SCOPED_TRACE(each.chip);
        ServerFixture bench(
            {"--chip", each.chip, "--file", Firmware(each.file), "--settings", "devices=2"}, 2);
        ASSERT_TRUE(bench.Ready());
        const CommandResult list = RunCli({"list", "--chip", each.chip, "--json"});
        ASSERT_EQ(list.exitCode, 0) << list.err;
        const nlohmann::json slots = JsonOf(list).value("slots", nlohmann::json::array());
        ASSERT_EQ(slots.size(), 2u) << list.out;
        const TargetChip& chip = g_targetChips[FindChipRow(each.chip)];
        for (size_t i = 0; i < slots.size(); ++i) {
            const std::string path = slots[i]["path"];
            EXPECT_EQ(path, bench.Nodes()[i]);
            EXPECT_EQ(slots[i]["instance"], HidDeviceName(path));
            EXPECT_EQ(slots[i]["vid"], Hex4(chip.vid));
            EXPECT_EQ(slots[i]["pid"], Hex4(chip.pid));
            EXPECT_EQ(slots[i]["featureReportLength"], each.featureLength);
            EXPECT_EQ(slots[i]["version"], "0000") << "a uhid device has no bcdDevice";
        }
        EXPECT_LT(NodeNumber(slots[0]["path"]), NodeNumber(slots[1]["path"]));
    }
}

// A composite product in user mode: a keyboard whose settings feature report is as long as the
// vendor report but carries report ID 2, then the vendor interface. Both have the product's IDs.
TEST(KernelDiscovery, CompositeProductGivesOnlyItsVendorInterfaceASlot) {
    ServerFixture bench({"--chip", "KR8M454", "--file", Firmware("KR8M454-sample.KR8"),
                         "--settings", "user-mode=reattach,product-version=0109", "--composite"},
                        2);
    ASSERT_TRUE(bench.Ready());
    const std::string keyboard = bench.Nodes()[0];
    const std::string vendor = bench.Nodes()[1];
    ASSERT_EQ(HidIdOf(keyboard), HidIdOf(vendor));

    const CommandResult list = RunCli({"list", "--json"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    const nlohmann::json slots = JsonOf(list)["slots"];
    ASSERT_EQ(slots.size(), 1u) << list.out;
    EXPECT_EQ(slots[0]["path"], vendor);
    EXPECT_EQ(slots[0]["vid"], "2E7B");
    EXPECT_EQ(slots[0]["pid"], "9423");
    EXPECT_EQ(slots[0]["featureReportLength"], 9);
    // The product's release number does not reach sysfs without a USB parent.
    EXPECT_EQ(slots[0]["version"], "0000");
}

// The node exists and discovery can read sysfs, but only root may open devtmpfs nodes: the
// operator is told which rule fixes it, instead of "not found".
TEST(KernelDiscovery, NodeTheUserMayNotOpenNamesTheUdevRule) {
    ServerFixture bench({"--chip", "KR8M454", "--file", Firmware("KR8M454-sample.KR8")}, 1);
    ASSERT_TRUE(bench.Ready());
    const std::vector<std::vector<std::string>> commands = {
        {"list", "--chip", "KR8M454"},
        {"program", "--chip", "KR8M454", "--file", Firmware("KR8M454-sample.KR8"), "--quiet"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        const CommandResult run = RunCli(command, kUnprivilegedUid);
        EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
        EXPECT_NE(run.err.find("70-dorvel-isp.rules"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(bench.Nodes()[0]), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace dorvel::kernel
