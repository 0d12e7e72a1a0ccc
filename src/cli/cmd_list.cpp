#include <CLI/CLI.hpp>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/json_text.h"
#include "cli/simulation.h"
#include "hid/hid_link.h"
#include "hid/permission_hint.h"
#include "isp/chip_table.h"
#include "workflow/start_job.h"

namespace dorvel::cli {
namespace {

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

struct SearchTarget {
    uint16_t vid;
    uint16_t pid;
};

nlohmann::json SlotJson(const HidLink& link, int index) {
    const HidDeviceSlot& slot = link.Table().devices[index];
    return {{"index", index},
            {"path", slot.devicePath},
            {"instance", slot.instanceText},
            {"vid", Hex4(slot.attributes.vendorId)},
            {"pid", Hex4(slot.attributes.productId)},
            {"version", slot.attributes.versionNumber},
            {"featureReportLength", slot.caps.featureReportByteLength}};
}

void PrintSlots(const HidLink& link, int count) {
    std::printf("%-5s %-24s %-20s %-4s %-4s %-7s %s\n", "Slot", "Path", "Instance", "VID", "PID",
                "Version", "Feature length");
    for (int i = 0; i < count; ++i) {
        const HidDeviceSlot& slot = link.Table().devices[i];
        std::printf("%-5d %-24s %-20s %-4s %-4s %04X    %u\n", i, slot.devicePath,
                    slot.instanceText, Hex4(slot.attributes.vendorId).c_str(),
                    Hex4(slot.attributes.productId).c_str(), slot.attributes.versionNumber,
                    slot.caps.featureReportByteLength);
    }
}

// The IDs given, else the product's default IDs and then the chip's boot loader, as Start does.
std::optional<std::vector<SearchTarget>> Targets(const ListOptions& options, int row,
                                                 Status& error) {
    if (options.vid.empty() != options.pid.empty()) {
        error = Status::BadInput("Give --vid and --pid together.");
        return std::nullopt;
    }
    if (!options.vid.empty()) {
        const auto vid = ParseHexId(options.vid);
        const auto pid = ParseHexId(options.pid);
        if (!vid || !pid) {
            error = Status::BadInput("--vid and --pid take 1 to 4 hexadecimal digits, e.g. 2E7B.");
            return std::nullopt;
        }
        return std::vector<SearchTarget>{{*vid, *pid}};
    }
    const TargetChip& chip = g_targetChips[row];
    return std::vector<SearchTarget>{{kDefaultProductVid, kDefaultProductPid},
                                     {chip.vid, chip.pid}};
}

int RunList(const ListOptions& options) {
    int row = 0;
    Status error = Status::Ok();
    if (!options.chip.empty()) {
        const auto found = LookUpChip(options.chip, error);
        if (!found) {
            return Finish(error);
        }
        row = *found;
    }
    const auto targets = Targets(options, row, error);
    if (!targets) {
        return Finish(error);
    }
    std::unique_ptr<Simulation> simulation;
    if (options.simulated) {
        std::string message;
        simulation = Simulation::Create(options.simulate, row, nullptr, message);
        if (!simulation) {
            return Finish(Status::BadInput("--simulate: " + message));
        }
    }
    HidLink link;
    if (simulation) {
        link.SetBackend(&simulation->Backend());
    }
    // The command line programs gangs: the list shows every unit one run can program, not only
    // the window's ten.
    link.SetSlotCapacity(kHidGangSlotCount);
    link.SetExpectedReportSize(g_targetChips[row].reportSize);
    UnopenedDevices unopened;
    int count = 0;
    for (const SearchTarget& target : *targets) {
        count = link.FindHidDevice(target.vid, target.pid);
        RecordUnopened(link, target.vid, target.pid, unopened);
        if (count > 0) {
            break;
        }
    }
    if (options.json) {
        nlohmann::json slots = nlohmann::json::array();
        for (int i = 0; i < count; ++i) {
            slots.push_back(SlotJson(link, i));
        }
        const nlohmann::json doc = {{"slots", slots},
                                    {"permissionDenied", unopened.permissionDenied},
                                    {"inUse", unopened.inUse}};
        std::printf("%s\n", JsonText(doc).c_str());
    } else if (count > 0) {
        PrintSlots(link, count);
    }
    const int surplus = link.SurplusDevices();
    if (surplus > 0) {
        std::fprintf(stderr, "%s.\n", SurplusText(surplus).c_str());
    }
    if (count == 0) {
        return Finish(Status::Fail(StatusKind::kNoDevice,
                                   unopened.empty()
                                       ? "No device found. Check the cable and that the product "
                                         "is powered; give --chip or --vid/--pid for other IDs."
                                       : UnopenedHint(unopened)));
    }
    return Finish(Status::Ok());
}

}  // namespace

void AddListCommand(CLI::App& app, int& exitCode) {
    CLI::App* command =
        app.add_subcommand("list", "Find devices and print the device slots they fill");
    auto options = std::make_shared<ListOptions>();
    command->add_option("--chip", options->chip, "Chip name (sets the report size; default 8)");
    command->add_option("--vid", options->vid, "Vendor ID, hexadecimal");
    command->add_option("--pid", options->pid, "Product ID, hexadecimal");
    CLI::Option* simulate =
        command
            ->add_option("--simulate", options->simulate,
                         "Use the built-in simulated device: --simulate[=SETTINGS], SETTINGS "
                         "key=value,... as in the README")
            ->type_name("[SETTINGS]")
            ->expected(0, 1);
    command->add_flag("--json", options->json, "Print one JSON document");
    command->callback([options, simulate, &exitCode] {
        options->simulated = simulate->count() > 0;
        exitCode = RunList(*options);
    });
}

}  // namespace dorvel::cli
