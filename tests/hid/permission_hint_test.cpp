/*
 * Tests the text PermissionHint gives for a node this user may not open, and the rule reading
 * behind it. Each hint case passes one node path, the refused IDs and a UdevAccess value, then
 * lists substrings the hint must contain and substrings it must not. RuleIds turns rule-file text
 * into the IDs it opens. UdevRuleLine must make a line that RuleIds reads back as exactly its own
 * ID.
 */
#include "hid/permission_hint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hid/udev_access.h"

namespace dorvel {
namespace {

constexpr UsbIds kBootLoader{0x2E7B, 0x7300};
// The special-PID case expects this pair printed as "VID 2E7B PID 1234": upper-case hex, four
// digits each.
constexpr UsbIds kSpecialPid{0x2E7B, 0x1234};

// One hint scenario: says holds substrings the hint must contain, never holds substrings it must
// not, and the case passes only if every entry of both holds.
struct HintCase {
    const char* name;
    UdevAccess access;
    std::vector<UsbIds> refused;
    std::vector<std::string> says;
    std::vector<std::string> never;
};

// The fix the hint names must be the one this machine needs: a user told to install a rule that
// is installed, or never told of the group, stays locked out.
TEST(PermissionHint, NamesTheFixThisMachineNeeds) {
    // Built by UdevRuleLine rather than written out, so the cases expect the hint to quote
    // whatever line that function makes, character for character.
    const std::string line = UdevRuleLine(kSpecialPid);
    const HintCase cases[] = {
        {"no rule",
         {false, {}, false},
         {kBootLoader},
         {"Install the udev rule 70-dorvel-isp.rules", "unplug and re-plug"},
         {"plugdev", "does not cover"}},
        {"rule covers the device, user outside the group",
         {true, {kBootLoader}, false},
         {kBootLoader},
         {"70-dorvel-isp.rules is installed", "not in plugdev", "sudo usermod -aG plugdev USER"},
         {"Install the udev rule", "does not cover"}},
        {"rule covers the device, user in the group",
         {true, {kBootLoader}, true},
         {kBootLoader},
         {"is in the plugdev group", "plugged in before the rule", "udevadm trigger"},
         {"Install the udev rule", "usermod", "does not cover"}},
        {"special PID outside the rule",
         {true, {kBootLoader}, false},
         {kSpecialPid},
         {"does not cover VID 2E7B PID 1234", "--vid/--pid or a package's special PIDs",
          "/etc/udev/rules.d/71-dorvel-isp-local.rules", line},
         {"Install the udev rule", "usermod"}},
        {"only the uncovered ID is named",
         {true, {kBootLoader}, true},
         {kBootLoader, kSpecialPid},
         {"does not cover VID 2E7B PID 1234 (", "this line to", ":\n  " + line + "\nthen run"},
         {"PID 7300", "idProduct}==\"7300\""}},
        {"a line added locally covers its ID",
         {true, {kBootLoader, kSpecialPid}, false},
         {kSpecialPid},
         {"not in plugdev"},
         {"does not cover"}},
    };
    for (const HintCase& test : cases) {
        // The path list holds one node, so every hint below must name /dev/hidraw3 in its opening
        // sentence.
        const std::string hint = PermissionHint({"/dev/hidraw3"}, test.refused, test.access);
        EXPECT_TRUE(hint.starts_with(
            "A matching device was found but this user may not open it: /dev/hidraw3. "))
            << test.name << ": " << hint;
        // Plain substring search: a says entry passes wherever it appears, and a never entry fails
        // even inside a longer phrase.
        for (const std::string& text : test.says) {
            EXPECT_NE(hint.find(text), std::string::npos)
                << test.name << " lacks \"" << text << "\": " << hint;
        }
        for (const std::string& text : test.never) {
            EXPECT_EQ(hint.find(text), std::string::npos)
                << test.name << " says \"" << text << "\": " << hint;
        }
    }
}

// Rule-file text and the IDs RuleIds must return for it, in order; an empty list means no line of
// the text counts.
struct RuleCase {
    const char* name;
    const char* text;
    std::vector<UsbIds> ids;
};

// The hint believes what the installed rule files say; a line that opens nothing must not count.
TEST(PermissionHint, ReadsTheIdsARuleFileOpens) {
    // Besides well-formed lines, these cover what must not count: a comment, a mode that grants no
    // one else access, a subsystem other than hidraw and a product ID of fewer than four digits.
    // Upper-case hex and a missing final newline must still be read.
    const RuleCase cases[] = {
        {"seat and group",
         "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"2e7b\", ATTRS{idProduct}==\"75f0\", "
         "TAG+=\"uaccess\", MODE=\"0660\", GROUP=\"plugdev\"\n",
         {{0x2E7B, 0x75F0}}},
        {"group only, capitals, no final newline",
         "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"2E7B\", ATTRS{idProduct}==\"9423\", "
         "MODE=\"0660\", GROUP=\"plugdev\"",
         {{0x2E7B, 0x9423}}},
        {"commented out",
         "# SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"2e7b\", ATTRS{idProduct}==\"7010\", "
         "TAG+=\"uaccess\"\n",
         {}},
        {"grants nothing",
         "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"2e7b\", ATTRS{idProduct}==\"7010\", "
         "MODE=\"0600\"\n",
         {}},
        {"not a hidraw node",
         "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"2e7b\", ATTRS{idProduct}==\"7010\", "
         "TAG+=\"uaccess\"\n",
         {}},
        {"short ID",
         "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"2e7b\", ATTRS{idProduct}==\"70\"",
         {}},
    };
    for (const RuleCase& test : cases) {
        // Compared as vectors, so an extra, a missing or a reordered ID each fail.
        EXPECT_EQ(RuleIds(test.text), test.ids) << test.name;
    }
}

// The line the hint tells an administrator to add must open the device once added.
TEST(PermissionHint, TheLineItShowsOpensTheDevice) {
    // 0xFFFF checks the top of the range, and 0x0001 a value whose line needs leading zeros, since
    // a short ID is not read (see the short ID case).
    for (const UsbIds ids : {kSpecialPid, UsbIds{0x0483, 0xABCD}, UsbIds{0xFFFF, 0x0001}}) {
        EXPECT_EQ(RuleIds(UdevRuleLine(ids)), std::vector<UsbIds>{ids}) << UdevRuleLine(ids);
    }
}

}  // namespace
}  // namespace dorvel
