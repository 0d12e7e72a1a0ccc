#include "hid/hid_location.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace dorvel {
namespace {

using namespace std::string_literals;

struct LocationCase {
    std::string name;
    std::string paths;  // NUL separates the strings of the multi-string property
    std::string port;   // empty: no USB location
    std::optional<unsigned> interfaceNumber;
};

void PrintTo(const LocationCase& c, std::ostream* os) {
    *os << c.name;
}

class LocationPathsTest : public testing::TestWithParam<LocationCase> {};

TEST_P(LocationPathsTest, GivesThePortOfTheSocket) {
    const LocationCase& c = GetParam();
    const auto location = ParseLocationPaths(c.paths);
    if (c.port.empty()) {
        EXPECT_FALSE(location.has_value()) << location->port;
        return;
    }
    ASSERT_TRUE(location.has_value());
    EXPECT_EQ(location->port, c.port);
    EXPECT_EQ(location->interfaceNumber, c.interfaceNumber);
}

const LocationCase kLocationCases[] = {
    {"DirectOnRootPort", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)", "pci1400-2", std::nullopt},
    {"BehindOneHub", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)", "pci1400-2.3", std::nullopt},
    {"BehindTwoHubs", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)#USB(14)", "pci1400-2.3.14",
     std::nullopt},
    // A composite device's function: the same port as the device, its interface beside it.
    {"CompositeFunction", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)#USBMI(1)", "pci1400-2.3",
     1u},
    // The ACPI form comes first on some machines; the PCI form after it is the one that names
    // the root hub.
    {"AcpiFormFirst",
     "ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)#ACPI(RHUB)#ACPI(HS02)\0PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)"s,
     "pci1400-2", std::nullopt},
    // Two controllers with a unit on the same port number each must not share a port.
    {"ControllerBehindBridge", "PCIROOT(0)#PCI(1C00)#PCI(0000)#USBROOT(0)#USB(2)#USB(3)",
     "pci1c00.pci0000-2.3", std::nullopt},
    {"SecondPciRoot", "PCIROOT(1)#PCI(0300)#USBROOT(0)#USB(4)", "pciroot1.pci0300-4", std::nullopt},
    {"SecondRootHubOfOneController", "PCIROOT(0)#PCI(1400)#USBROOT(1)#USB(4)", "pci1400.usbroot1-4",
     std::nullopt},
    {"LowerCaseSteps", "pciroot(0)#pci(1400)#usbroot(0)#usb(2)", "pci1400-2", std::nullopt},
    {"NoControllerAboveTheRoot", "USBROOT(0)#USB(5)", "usb-5", std::nullopt},
    // No USB root hub: a device on another bus, or the root hub itself.
    {"AcpiOnly", "ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)", "", std::nullopt},
    {"RootHubItself", "PCIROOT(0)#PCI(1400)#USBROOT(0)", "", std::nullopt},
    {"Empty", "", "", std::nullopt},
    {"EmptyStrings", "\0\0"s, "", std::nullopt},
    // Malformed text is no location, and never half of one.
    {"UnclosedStep", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2", "", std::nullopt},
    {"EmptyStep", "PCIROOT(0)##USBROOT(0)#USB(2)", "", std::nullopt},
    {"NonNumericPort", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(x)", "", std::nullopt},
    {"PortBeyondAByte", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(256)", "", std::nullopt},
    {"UnknownStepBelowTheRoot", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#SD(1)", "", std::nullopt},
    {"HubAfterTheFunction", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USBMI(0)#USB(3)", "",
     std::nullopt},
    {"SeparatorInsideAStep", "PCIROOT(0)#PCI(14/00)#USBROOT(0)#USB(2)", "", std::nullopt},
    {"TrailingHash", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#", "", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Paths, LocationPathsTest, testing::ValuesIn(kLocationCases),
                         [](const auto& param) { return param.param.name; });

TEST(LocationInformationTest, GivesHubAndPortOrNothing) {
    const std::pair<std::string, std::string> cases[] = {
        {"Port_#0003.Hub_#0002", "hub2-3"},
        {"port_#0012.hub_#0010", "hub10-12"},
        {"Port_#0000.Hub_#0002", ""},  // port numbers start at 1
        {"Port_#0003", ""},
        {"Port_#.Hub_#0002", ""},
        {"Port_#00x3.Hub_#0002", ""},
        {"Port_#0003.Hub_#0002 ", ""},
        {"USB Composite Device", ""},
        {"", ""},
    };
    for (const auto& [text, port] : cases) {
        EXPECT_EQ(ParseLocationInformation(text).value_or(""), port) << text;
    }
}

TEST(InstanceIdTest, FindsTheInterfaceOfACompositeFunction) {
    const std::pair<std::string, std::optional<unsigned>> cases[] = {
        {"HID\\VID_2E7B&PID_7300&MI_01\\7&1A2B3C4D&0&0000", 1u},
        {"USB\\VID_2E7B&PID_7300&MI_00\\6&2F1E&0&0000", 0u},
        {"hid\\vid_2e7b&pid_7300&mi_0a&col02\\8&1&0&0001", 10u},
        // A single-interface device names none.
        {"HID\\VID_2E7B&PID_7300\\6&2F1E&0&0000", std::nullopt},
        // MI_ in the part Windows makes up is not an interface.
        {"HID\\VID_2E7B&PID_7300\\MI_01&0&0000", std::nullopt},
        {"HID\\VID_2E7B&PID_7300&MI_1\\0", std::nullopt},
        {"HID\\VID_2E7B&PID_7300&MI_ZZ\\0", std::nullopt},
        {"no separator at all", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [id, number] : cases) {
        EXPECT_EQ(InterfaceFromInstanceId(id), number) << id;
    }
}

TEST(HidInstanceTextTest, NamesThePortOrFallsBackToTheInstanceId) {
    EXPECT_EQ(HidInstanceText("pci1400-2.3", 1u, "HID\\X\\1"), "pci1400-2.3:1");
    EXPECT_EQ(HidInstanceText("pci1400-2.3", std::nullopt, "HID\\X\\1"), "pci1400-2.3:0");
    // Wine's devices have no USB parent: the ID still tells two units apart.
    EXPECT_EQ(HidInstanceText("", std::nullopt, "HID\\VID_2E7B&PID_7300\\1&2d595ca7&0&0000"),
              "HID\\VID_2E7B&PID_7300\\1&2d595ca7&0&0000");
}

}  // namespace
}  // namespace dorvel
