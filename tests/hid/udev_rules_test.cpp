#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "hid/hid_slots.h"
#include "hid/udev_access.h"
#include "isp/chip_table.h"

namespace dorvel {
namespace {

namespace fs = std::filesystem;

// The source tree: from the test data folder that ctest names, else the first folder above the
// test program (a build folder inside the tree) that holds the rule.
fs::path RulesFile() {
    const fs::path relative = fs::path("packaging") / "udev" / kUdevRuleName;
    if (const char* data = std::getenv("DORVEL_TEST_DATA")) {
        return fs::path(data).parent_path().parent_path() / relative;
    }
    std::error_code error;
    for (fs::path dir = fs::read_symlink("/proc/self/exe", error).parent_path();
         !error && dir != dir.parent_path(); dir = dir.parent_path()) {
        if (fs::exists(dir / relative)) {
            return dir / relative;
        }
    }
    return relative;
}

// Product IDs that the rule file opens to the seat's user, from lines that grant access.
std::set<uint16_t> GrantedProductIds(std::istream& rules) {
    std::set<uint16_t> granted;
    const std::string key = "ATTRS{idProduct}==\"";
    for (std::string line; std::getline(rules, line);) {
        if (line.empty() || line[0] == '#' || line.find("SUBSYSTEM==\"hidraw\"") == line.npos ||
            line.find("ATTRS{idVendor}==\"2e7b\"") == line.npos ||
            line.find("TAG+=\"uaccess\"") == line.npos) {
            continue;
        }
        const size_t at = line.find(key);
        if (at != line.npos) {
            granted.insert(
                static_cast<uint16_t>(std::stoul(line.substr(at + key.size(), 4), nullptr, 16)));
        }
    }
    return granted;
}

// A chip row added without its rule line would leave its users with "permission denied".
TEST(UdevRules, GrantEveryBootLoaderAndTheDefaultProduct) {
    std::ifstream rules(RulesFile());
    ASSERT_TRUE(rules) << RulesFile();
    const std::set<uint16_t> granted = GrantedProductIds(rules);
    for (const TargetChip& chip : g_targetChips) {
        char pid[8];
        std::snprintf(pid, sizeof pid, "%04X", chip.pid);
        EXPECT_EQ(chip.vid, 0x2E7B) << chip.name;
        EXPECT_TRUE(granted.contains(chip.pid)) << chip.name << " PID " << pid;
    }
    EXPECT_TRUE(granted.contains(0x9423));
}

// The permission hint reads the installed rule to tell which IDs it covers: it must read this
// rule as covering every ID the rule opens, or it would ask for lines that are there.
TEST(UdevRules, ThePermissionHintReadsEveryIdTheRuleOpens) {
    std::ifstream rules(RulesFile());
    ASSERT_TRUE(rules) << RulesFile();
    const std::string text((std::istreambuf_iterator<char>(rules)),
                           std::istreambuf_iterator<char>());
    std::set<uint16_t> read;
    for (const UsbIds& ids : RuleIds(text)) {
        EXPECT_EQ(ids.vid, 0x2E7B);
        read.insert(ids.pid);
    }
    std::istringstream again(text);
    EXPECT_EQ(read, GrantedProductIds(again));
    EXPECT_FALSE(read.empty());
}

}  // namespace
}  // namespace dorvel
