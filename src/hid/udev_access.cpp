/*
 * Reads which USB IDs this machine's udev rules open to the seat's user or the access group, and
 * whether the program's own rule is installed. ReadUdevAccess reads each rule folder's copy and
 * the local file. RuleIds scans each text line by line, and UdevRuleLine writes a line in the same
 * form that RuleIds accepts back.
 */
#include "hid/udev_access.h"

#include <array>
#include <cstdio>
#include <optional>

#include "hid/hid_slots.h"
#include "platform/file.h"
#include "platform/process.h"

namespace dorvel {
namespace {

// Rule files are a few KiB; a larger file is not one of ours.
constexpr std::size_t kRuleFileLimit = 1 << 20;

constexpr std::array<const char*, 3> kRuleFolders = {"/etc/udev/rules.d", "/usr/lib/udev/rules.d",
                                                     "/lib/udev/rules.d"};

// The four hex digits after key in line, if there are.
std::optional<std::uint16_t> HexAfter(std::string_view line, std::string_view key) {
    const std::size_t at = line.find(key);
    // The key's first occurrence is used, and four characters must follow it; any digits after
    // those four are not read.
    if (at == line.npos || line.size() < at + key.size() + 4) {
        return std::nullopt;
    }
    std::uint16_t value = 0;
    for (const char digit : line.substr(at + key.size(), 4)) {
        const int nibble = digit >= '0' && digit <= '9'   ? digit - '0'
                           : digit >= 'a' && digit <= 'f' ? digit - 'a' + 10
                           : digit >= 'A' && digit <= 'F' ? digit - 'A' + 10
                                                          : -1;
        if (nibble < 0) {
            return std::nullopt;
        }
        // Digits of either case are accepted: "1a2B" gives 0x1A2B.
        value = static_cast<std::uint16_t>(value << 4 | nibble);
    }
    return value;
}

// A line opens its device when it matches hidraw nodes and gives them to the seat or the group.
bool GrantsAccess(std::string_view line) {
    // Only a first character of # makes a comment line; otherwise a line must match hidraw and
    // carry the uaccess tag or the group.
    return !line.starts_with("#") && line.find("SUBSYSTEM==\"hidraw\"") != line.npos &&
           (line.find("TAG+=\"uaccess\"") != line.npos ||
            line.find(std::string("GROUP=\"") + kUdevAccessGroup + "\"") != line.npos);
}

}  // namespace

std::vector<UsbIds> RuleIds(std::string_view rules) {
    std::vector<UsbIds> ids;
    while (!rules.empty()) {
        const std::size_t end = rules.find('\n');
        const std::string_view line = rules.substr(0, end);
        // A last line without a newline is still read, after which the text is empty.
        rules = end == rules.npos ? std::string_view() : rules.substr(end + 1);
        const auto vid = HexAfter(line, "ATTRS{idVendor}==\"");
        const auto pid = HexAfter(line, "ATTRS{idProduct}==\"");
        // A line needs both IDs; duplicates across lines or files are kept.
        if (vid && pid && GrantsAccess(line)) {
            ids.push_back({*vid, *pid});
        }
    }
    return ids;
}

std::string UdevRuleLine(UsbIds ids) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"%04x\", ATTRS{idProduct}==\"%04x\", "
                  "TAG+=\"uaccess\", MODE=\"0660\", GROUP=\"%s\"",
                  ids.vid, ids.pid, kUdevAccessGroup);
    return line;
}

UdevAccess ReadUdevAccess() {
    UdevAccess access;
    access.inGroup = CurrentUserInGroup(kUdevAccessGroup);
    const std::string localName = kLocalRulePath;
    const std::string files[] = {std::string(kRuleFolders[0]) + "/" + kUdevRuleName,
                                 std::string(kRuleFolders[1]) + "/" + kUdevRuleName,
                                 std::string(kRuleFolders[2]) + "/" + kUdevRuleName, localName};
    for (const std::string& file : files) {
        const std::optional<std::string> text = ReadFileBytes(file, kRuleFileLimit);
        // A file for which ReadFileBytes gives no text is skipped.
        if (!text) {
            continue;
        }
        // Only the folders' copies mark the rule installed; the local file only adds covered IDs.
        access.ruleInstalled = access.ruleInstalled || file != localName;
        for (const UsbIds& ids : RuleIds(*text)) {
            access.coveredIds.push_back(ids);
        }
    }
    return access;
}

}  // namespace dorvel
