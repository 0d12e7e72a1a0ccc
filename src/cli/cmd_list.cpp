/*
 * Searches for HID devices matching a set of vendor ID, product ID and report size targets, then
 * prints the device slots they fill as a table or as one JSON document. RunList chooses the
 * targets, optionally swaps in a simulated backend, raises the link's slot capacity, and runs
 * Search. Search merges each target's hits by device path, up to kHidGangSlotCount units. Units
 * beyond that cap, and those the link itself could not place, are counted as surplus and warned
 * about on stderr. Devices that were seen but could not be opened feed both the no-device hint and
 * the JSON fields.
 */
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/json_text.h"
#include "cli/optional_value.h"
#include "cli/simulation.h"
#include "hid/hid_link.h"
#include "hid/permission_hint.h"
#include "isp/chip_table.h"
#include "workflow/start_job.h"

namespace dorvel::cli {
namespace {

// Default IDs searched first whenever --vid and --pid are not given.
inline constexpr uint16_t kDefaultProductVid = 0x2E7B;
inline constexpr uint16_t kDefaultProductPid = 0x9423;

struct ListOptions {
    std::string chip;
    std::string vid;
    std::string pid;
    std::string simulate;
    bool simulated = false;
    bool json = false;
};

// reportSize is handed to the link before each search for that target.
struct SearchTarget {
    uint16_t vid;
    uint16_t pid;
    int reportSize;
};

// What the search found: every unit once, in the order the targets found them.
struct Found {
    // The index of a slot here is the Slot column and the JSON index, not the link table's index.
    std::vector<HidDeviceSlot> slots;
    UnopenedDevices unopened;
    // Surplus adds up the link's own surplus for every target plus unique devices that arrived
    // after the slots were full.
    int surplus = 0;
};

nlohmann::json SlotJson(const HidDeviceSlot& slot, int index) {
    return {{"index", index},
            {"path", slot.devicePath},
            {"instance", slot.instanceText},
            {"port", slot.portText},
            {"vid", Hex4(slot.attributes.vendorId)},
            {"pid", Hex4(slot.attributes.productId)},
            {"version", Hex4(slot.attributes.versionNumber)},
            {"featureReportLength", slot.caps.featureReportByteLength},
            {"serial", slot.serialText},
            {"manufacturer", slot.manufacturerText},
            {"product", slot.productText}};
}

// The manufacturer and product strings as one text, "-" when the device has neither.
std::string NameText(const HidDeviceSlot& slot) {
    std::string name = slot.manufacturerText;
    // Example: manufacturer empty and product "Pad" gives "Pad"; manufacturer "M" and product
    // "Pad" gives "M Pad".
    if (slot.productText[0] != '\0') {
        name += (name.empty() ? "" : " ") + std::string(slot.productText);
    }
    return name.empty() ? "-" : name;
}

void PrintSlots(const std::vector<HidDeviceSlot>& slots) {
    std::printf("%-5s %-24s %-20s %-4s %-4s %-7s %-14s %-16s %s\n", "Slot", "Path", "Instance",
                "VID", "PID", "Version", "Feature length", "Serial", "Product");
    for (size_t i = 0; i < slots.size(); ++i) {
        const HidDeviceSlot& slot = slots[i];
        // The version is padded with spaces to the 7-wide Version column, and an empty serial
        // shows as "-".
        std::printf("%-5zu %-24s %-20s %-4s %-4s %04X    %-14u %-16s %s\n", i, slot.devicePath,
                    slot.instanceText, Hex4(slot.attributes.vendorId).c_str(),
                    Hex4(slot.attributes.productId).c_str(), slot.attributes.versionNumber,
                    slot.caps.featureReportByteLength,
                    slot.serialText[0] != '\0' ? slot.serialText : "-", NameText(slot).c_str());
    }
}

// A target is added only when no existing one has the same vid, pid and reportSize. One that
// differs in report size alone is still searched.
void AddTarget(std::vector<SearchTarget>& targets, SearchTarget target) {
    const bool known = std::any_of(targets.begin(), targets.end(), [&](const SearchTarget& t) {
        return t.vid == target.vid && t.pid == target.pid && t.reportSize == target.reportSize;
    });
    if (!known) {
        targets.push_back(target);
    }
}

// The IDs given; else the product's default IDs and the boot loader of the chip named, or of
// every chip row when none is: a unit waiting in any chip's boot loader is found.
std::optional<std::vector<SearchTarget>> Targets(const ListOptions& options, std::optional<int> row,
                                                 Status& error) {
    // True when exactly one of the two IDs is given, which is refused.
    if (options.vid.empty() != options.pid.empty()) {
        error = Status::BadInput("Give --vid and --pid together.");
        return std::nullopt;
    }
    // With no chip named, the product target uses row 0's report size.
    const int productReportSize = g_targetChips[row.value_or(0)].reportSize;
    if (!options.vid.empty()) {
        const auto vid = ParseHexId(options.vid);
        const auto pid = ParseHexId(options.pid);
        if (!vid || !pid) {
            error = Status::BadInput("--vid and --pid take 1 to 4 hexadecimal digits, e.g. 2E7B.");
            return std::nullopt;
        }
        // Given IDs replace the default product and boot-loader targets entirely.
        return std::vector<SearchTarget>{{*vid, *pid, productReportSize}};
    }
    std::vector<SearchTarget> targets{{kDefaultProductVid, kDefaultProductPid, productReportSize}};
    for (int each = 0; each < kTargetChipCount; ++each) {
        // With no chip, every row's boot loader is added. Rows whose triple repeats collapse
        // through AddTarget.
        if (!row || *row == each) {
            const TargetChip& chip = g_targetChips[each];
            AddTarget(targets, {chip.vid, chip.pid, chip.reportSize});
        }
    }
    return targets;
}

Found Search(HidLink& link, const std::vector<SearchTarget>& targets) {
    Found found;
    for (const SearchTarget& target : targets) {
        // The report size must be set before FindDevice, since the search runs with it.
        link.SetExpectedReportSize(target.reportSize);
        const int count = link.FindHidDevice(target.vid, target.pid);
        RecordUnopened(link, target.vid, target.pid, found.unopened);
        found.surplus += link.SurplusDevices();
        for (int i = 0; i < count; ++i) {
            // Only the first count entries of the link table belong to this target's search.
            const HidDeviceSlot& slot = link.Table().devices[i];
            const bool seen =
                std::any_of(found.slots.begin(), found.slots.end(), [&](const HidDeviceSlot& s) {
                    // The same device can match several targets, so it is kept only once, by
                    // device path.
                    return std::strcmp(s.devicePath, slot.devicePath) == 0;
                });
            // A new device that finds the slots full counts as surplus instead of being listed.
            if (!seen && found.slots.size() < static_cast<size_t>(kHidGangSlotCount)) {
                found.slots.push_back(slot);
            } else if (!seen) {
                ++found.surplus;
            }
        }
    }
    return found;
}

Status FoundStatus(const Found& found) {
    if (!found.slots.empty()) {
        return Status::Ok();
    }
    // The unopened hint replaces the generic advice when devices were seen but could not be
    // opened.
    return Status::Fail(StatusKind::kNoDevice,
                        found.unopened.empty()
                            ? "No device found. Check the cable and that the product is powered; "
                              "give --vid/--pid for other IDs."
                            : UnopenedHint(found.unopened));
}

int Report(const ListOptions& options, const Found& found, const Status& status) {
    if (options.json) {
        nlohmann::json slots = nlohmann::json::array();
        for (size_t i = 0; i < found.slots.size(); ++i) {
            slots.push_back(SlotJson(found.slots[i], static_cast<int>(i)));
        }
        // The slots array is always present, empty on failure, alongside the permission and in-use
        // findings.
        return PrintJsonDocument(status, {{"slots", slots},
                                          {"permissionDenied", found.unopened.permissionDenied},
                                          {"inUse", found.unopened.inUse}});
    }
    if (!found.slots.empty()) {
        PrintSlots(found.slots);
    }
    return Finish(status);
}

int RunList(const ListOptions& options) {
    Status error = Status::Ok();
    std::optional<int> row;
    if (!options.chip.empty()) {
        row = LookUpChip(options.chip, error);
        if (!row) {
            // An unknown chip is reported with an empty Found, so JSON still has an empty slots
            // list.
            return Report(options, {}, error);
        }
    }
    const auto targets = Targets(options, row, error);
    if (!targets) {
        return Report(options, {}, error);
    }
    std::unique_ptr<Simulation> simulation;
    if (options.simulated) {
        std::string message;
        // Without a chip, the simulation is built for row 0, with no image data passed.
        simulation = Simulation::Create(options.simulate, row.value_or(0), nullptr, message);
        if (!simulation) {
            return Report(options, {}, Status::BadInput("--simulate: " + message));
        }
    }
    HidLink link;
    if (simulation) {
        // The backend must be set before Search, or the real HID devices would be searched.
        link.SetBackend(&simulation->Backend());
    }
    // The command line programs gangs: the list shows every unit one run can program, not only
    // the window's ten.
    link.SetSlotCapacity(kHidGangSlotCount);
    const Found found = Search(link, *targets);
    if (found.surplus > 0) {
        // The surplus warning goes to stderr and is kept apart from the listing, which still
        // succeeds.
        std::fprintf(stderr, "%s.\n", SurplusText(found.surplus).c_str());
    }
    return Report(options, found, FoundStatus(found));
}

}  // namespace

void AddListCommand(CLI::App& app, int& exitCode) {
    CLI::App* command =
        app.add_subcommand("list", "Find devices and print the device slots they fill");
    auto options = std::make_shared<ListOptions>();
    command->add_option("--chip", options->chip,
                        "Look only for this chip's boot loader (and the product)");
    command->add_option("--vid", options->vid, "Vendor ID, hexadecimal");
    command->add_option("--pid", options->pid, "Product ID, hexadecimal");
    CLI::Option* simulate = AddSimulateOption(*command, options->simulate);
    command->add_flag("--json", options->json, "Print one JSON document");
    command->callback([options, simulate, &exitCode] {
        // simulated follows whether --simulate appeared on the command line, not the text it
        // holds.
        options->simulated = simulate->count() > 0;
        exitCode = RunList(*options);
    });
}

}  // namespace dorvel::cli
