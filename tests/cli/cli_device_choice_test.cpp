// Finding units: list shows every product and every chip's boot loader with the USB strings, and
// program --device picks a unit by slot, instance, bare port, device node or USB serial number,
// refusing a name that picks no unit or several.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cli_files.h"
#include "cli_process.h"

namespace dorvel::test {
namespace {

// Three units; the last two share a serial number.
constexpr char kBench[] =
    "clock=fast,devices=3,unit=1:usb-serial=A100,unit=2:usb-serial=SAME,unit=3:usb-serial=SAME";

struct ChoiceCase {
    std::string name;
    std::string device;
    int exit;
    std::string programmed;  // the instance programmed; empty when refused
    std::string refusal;     // what the error line says when refused
};

const ChoiceCase kChoiceCases[] = {
    {"BySlot", "1", 0, "sim-1.2:1.0", ""},
    {"ByInstance", "sim-1.3:1.0", 0, "sim-1.3:1.0", ""},
    {"ByBarePort", "sim-1.2", 0, "sim-1.2:1.0", ""},
    {"ByDeviceNode", "sim:hidraw2", 0, "sim-1.3:1.0", ""},
    {"BySerial", "serial:A100", 0, "sim-1.1:1.0", ""},
    {"SerialOfTwoUnits", "serial:SAME", 2, "", "names 2 devices (sim-1.2:1.0, sim-1.3:1.0)"},
    {"SerialOfNoUnit", "serial:B200", 2, "", "names none of the devices found"},
    {"PortOfNoUnit", "sim-1.9", 2, "", "names none of the devices found"},
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class CliDeviceChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(CliDeviceChoice, PicksExactlyOneUnit) {
    const ChoiceCase& c = GetParam();
    const ProcessRun run = RunCli({"program", "--chip", "KR32M3x", "--file",
                                   SourcePath("examples/firmware/KR32M3x-sample.hex"),
                                   std::string("--simulate=") + kBench, "--device", c.device,
                                   "--json", "--no-record"});
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, c.exit) << Describe(run);
    const nlohmann::json doc = ParseJson(run.out);
    const nlohmann::json devices = doc.value("devices", nlohmann::json::array());
    if (c.programmed.empty()) {
        EXPECT_TRUE(devices.empty()) << run.out;
        EXPECT_NE(doc.value("errorMessage", "").find(c.refusal), std::string::npos) << run.out;
        EXPECT_NE(run.err.find("dorvel-isp-cli: error: --device " + c.device), std::string::npos)
            << run.err;
    } else {
        ASSERT_EQ(devices.size(), 1u) << run.out;
        EXPECT_EQ(devices[0].value("instance", ""), c.programmed);
        EXPECT_TRUE(devices[0].value("success", false)) << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, CliDeviceChoice, testing::ValuesIn(kChoiceCases), CaseName());

// A unit waiting in the boot loader of a chip other than the first row's is found without
// --chip, with the strings its USB device has.
TEST(CliList, FindsAnyChipsBootLoaderWithItsStrings) {
    const ProcessRun run =
        RunCli({"list",
                "--simulate=chip=KR32M3x,devices=2,unit=1:usb-serial=S-1,usb-manufacturer=Dorvel,"
                "usb-product=Bench unit",
                "--json"});
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    const nlohmann::json slots = ParseJson(run.out).value("slots", nlohmann::json::array());
    ASSERT_EQ(slots.size(), 2u) << run.out;
    EXPECT_EQ(slots[0].value("serial", "?"), "S-1");
    EXPECT_EQ(slots[1].value("serial", "?"), "");
    for (const nlohmann::json& slot : slots) {
        EXPECT_EQ(slot.value("manufacturer", ""), "Dorvel");
        EXPECT_EQ(slot.value("product", ""), "Bench unit");
    }

    const ProcessRun table = RunCli({"list", "--simulate=chip=KR32M3x,usb-serial=S-1"});
    ASSERT_EQ(table.exitCode, 0) << Describe(table);
    EXPECT_NE(table.out.find("S-1"), std::string::npos) << table.out;
}

// --chip narrows the search to that chip's boot loader: the other chip's unit is not there.
TEST(CliList, ChipNarrowsTheSearch) {
    const ProcessRun run = RunCli({"list", "--chip", "KR8M454", "--simulate=chip=KR32M3x"});
    ASSERT_TRUE(run.Exited()) << Describe(run);
    EXPECT_EQ(run.exitCode, 3) << Describe(run);
}

}  // namespace
}  // namespace dorvel::test
