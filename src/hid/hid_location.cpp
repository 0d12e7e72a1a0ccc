/*
 * Turns the text Windows keeps about a HID device's USB parent into a port name and an interface
 * number. ParseLocationPaths splits a NUL-separated list and hands each path to ParseOnePath.
 * ParseOnePath splits a path on '#' into "NAME(ARG)" steps and finds the first USBROOT step. It
 * names the controller from the steps above that step and joins the USB port numbers below it into
 * a dotted chain. ParseLocationInformation reads the older Port_#/Hub_# form,
 * InterfaceFromInstanceId takes the MI_xx field of an instance ID, and HidInstanceText joins a
 * port and an interface. All are pure string functions with no shared state.
 */
#include "hid/hid_location.h"

#include <charconv>
#include <cstddef>
#include <vector>

namespace dorvel {
namespace {

// One "NAME(ARG)" step of a location path.
struct Step {
    std::string_view name;
    std::string_view argument;
};

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool IsWordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::optional<Step> ParseStep(std::string_view text) {
    const size_t open = text.find('(');
    // An empty piece has no '(', so the npos test returns before back() is read. A '(' in first
    // place is rejected because a step needs a name.
    if (open == 0 || open == std::string_view::npos || text.back() != ')') {
        return std::nullopt;
    }
    // The argument drops the '(' and the final ')': for "PCI(1400)", open is 3, so the argument is
    // substr(4, 9 - 3 - 2) = "1400". "USB()" gives an empty argument, which SmallNumber later
    // rejects.
    Step step{text.substr(0, open), text.substr(open + 1, text.size() - open - 2)};
    for (const std::string_view part : {step.name, step.argument}) {
        for (const char c : part) {
            // Nested parentheses, spaces or any other punctuation in either part fail the whole
            // step.
            if (!IsWordChar(c)) {
                return std::nullopt;
            }
        }
    }
    return step;
}

// A whole decimal number of at most three digits (ports and interfaces stay below 256).
std::optional<unsigned> SmallNumber(std::string_view text, int base = 10) {
    unsigned value = 0;
    // from_chars rejects a sign or an empty range, and the end check rejects trailing text. In
    // base 16, "0A" reads as 10.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || text.size() > 3 || error != std::errc{} ||
        end != text.data() + text.size() || value > 255) {
        return std::nullopt;
    }
    return value;
}

std::string LowerText(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = Lower(c);
    }
    return out;
}

std::optional<UsbLocation> ParseOnePath(std::string_view path) {
    std::vector<Step> steps;
    // The loop runs while start <= size, so a trailing '#' or an empty path yields an empty step,
    // and the whole path fails.
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('#', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const auto step = ParseStep(path.substr(start, end - start));
        if (!step) {
            return std::nullopt;
        }
        steps.push_back(*step);
        start = end + 1;
    }
    size_t root = 0;
    // Only the first USBROOT counts. A later one fails below, since the loop there accepts only
    // USB and USBMI steps.
    while (root < steps.size() && !EqualsNoCase(steps[root].name, "USBROOT")) {
        ++root;
    }
    if (root == steps.size() || !SmallNumber(steps[root].argument)) {
        return std::nullopt;
    }
    // The controller: the steps above the root hub, less the first PCI root, which every
    // controller of an ordinary machine shares. Two controllers never give the same text.
    std::string controller;
    for (size_t i = 0; i < root; ++i) {
        // PCIROOT(0) becomes "pciroot0", and PCI(1400) becomes "pci1400".
        std::string text = LowerText(steps[i].name) + LowerText(steps[i].argument);
        if (i == 0 && text == "pciroot0") {
            continue;
        }
        controller += (controller.empty() ? "" : ".") + text;
    }
    // Root hub 0 adds nothing. Any other root hub appends its argument as written, so USBROOT(01)
    // gives "usbroot01".
    if (*SmallNumber(steps[root].argument) != 0) {
        controller +=
            (controller.empty() ? "usbroot" : ".usbroot") + std::string(steps[root].argument);
    }
    UsbLocation location;
    std::string chain;
    for (size_t i = root + 1; i < steps.size(); ++i) {
        const auto number = SmallNumber(steps[i].argument);
        // Once USBMI has set the interface, every later step fails. USBMI must therefore be the
        // last step and may appear only once.
        if (number && EqualsNoCase(steps[i].name, "USB") && !location.interfaceNumber) {
            chain += (chain.empty() ? "" : ".") + std::to_string(*number);
        } else if (number && EqualsNoCase(steps[i].name, "USBMI") && !location.interfaceNumber) {
            location.interfaceNumber = *number;
        } else {
            return std::nullopt;
        }
    }
    // A path that ends at USBROOT, or that has only a USBMI step after it, gives no chain.
    if (chain.empty()) {
        return std::nullopt;  // the root hub itself
    }
    // With nothing above the root but PCIROOT(0), and root hub 0, the controller is empty, so
    // "...#USBROOT(0)#USB(2)" gives "usb-2".
    location.port = (controller.empty() ? "usb" : controller) + "-" + chain;
    return location;
}

}  // namespace

std::optional<UsbLocation> ParseLocationPaths(std::string_view paths) {
    // Empty pieces between two NULs fail in ParseOnePath and are passed over. A final NUL ends the
    // loop without adding a piece.
    for (size_t start = 0; start < paths.size();) {
        size_t end = paths.find('\0', start);
        if (end == std::string_view::npos) {
            end = paths.size();
        }
        if (auto location = ParseOnePath(paths.substr(start, end - start))) {
            return location;
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> ParseLocationInformation(std::string_view text) {
    constexpr std::string_view kPort = "Port_#";
    constexpr std::string_view kHub = ".Hub_#";
    if (text.size() < kPort.size() || !EqualsNoCase(text.substr(0, kPort.size()), kPort)) {
        return std::nullopt;
    }
    // The first '.' anywhere must begin ".Hub_#", so "Port_#0003.Hub_#0002" splits into port
    // digits "0003" and hub digits "0002".
    const size_t hub = text.find('.');
    if (hub == std::string_view::npos || text.size() - hub < kHub.size() ||
        !EqualsNoCase(text.substr(hub, kHub.size()), kHub)) {
        return std::nullopt;
    }
    // Four decimal digits each; larger numbers than a byte are no port.
    const std::string_view portDigits = text.substr(kPort.size(), hub - kPort.size());
    const std::string_view hubDigits = text.substr(hub + kHub.size());
    unsigned port = 0;
    unsigned hubNumber = 0;
    // Each field takes one to four decimal digits. Only the port is then held to 1..255, and the
    // hub number is not limited. The example above gives "hub2-3".
    for (const auto& [digits, value] :
         {std::pair{portDigits, &port}, std::pair{hubDigits, &hubNumber}}) {
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), *value);
        if (digits.empty() || digits.size() > 4 || error != std::errc{} ||
            end != digits.data() + digits.size()) {
            return std::nullopt;
        }
    }
    if (port == 0 || port > 255) {
        return std::nullopt;
    }
    return "hub" + std::to_string(hubNumber) + "-" + std::to_string(port);
}

std::optional<unsigned> InterfaceFromInstanceId(std::string_view instanceId) {
    // Only the device part (between the enumerator and the instance) names the function: the
    // instance part is made up by Windows and may hold anything.
    const size_t first = instanceId.find('\\');
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    // For "HID\VID_2E7B&PID_7300&MI_01\7&1a2b&0&0000", the device part is
    // "VID_2E7B&PID_7300&MI_01".
    std::string_view device = instanceId.substr(first + 1);
    device = device.substr(0, device.find('\\'));
    for (size_t start = 0; start <= device.size();) {
        size_t end = device.find('&', start);
        if (end == std::string_view::npos) {
            end = device.size();
        }
        const std::string_view token = device.substr(start, end - start);
        // The first five-character MI_ token decides, read as hex, so "MI_01" gives 1. If its
        // digits fail, the result is nullopt without looking further.
        if (token.size() == 5 && EqualsNoCase(token.substr(0, 3), "MI_")) {
            return SmallNumber(token.substr(3), 16);
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::string HidInstanceText(std::string_view port, std::optional<unsigned> interfaceNumber,
                            std::string_view instanceId) {
    if (port.empty()) {
        return std::string(instanceId);
    }
    // A missing interface reads as 0, so a port of "pci1400-2.3" gives "pci1400-2.3:0".
    return std::string(port) + ":" + std::to_string(interfaceNumber.value_or(0));
}

}  // namespace dorvel
