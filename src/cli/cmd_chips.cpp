/*
 * Adds the "chips" subcommand, which lists every chip-name entry together with the table data
 * reached from it. Each name entry leads to a target-chip row, and that row leads to its session
 * timing and its base family's parameters. The output is either a fixed-width table on stdout or
 * one JSON document written through PrintJsonDocument with an Ok status. The command only sets the
 * caller's exit code; the callback runs later, when CLI11 dispatches the subcommand.
 */
#include <CLI/CLI.hpp>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/json_text.h"
#include "isp/chip_table.h"

namespace dorvel::cli {
namespace {

// Lists the family fields as stored, keyed by their table index.
nlohmann::json FamilyJson(int index) {
    const FamilyParams& f = g_familyParams[index];
    return {{"index", index},
            {"versionWordAddress", f.versionWordAddress},
            {"wordSumSpan", f.wordSumSpan},
            {"byteSumCount", f.byteSumCount},
            {"codeOptionWordAddress", f.codeOptionWordAddress},
            {"securityMask", f.securityMask},
            {"eraseWaitRepeat", f.eraseWaitRepeat},
            {"xtalMask", f.xtalMask},
            {"blankChecksum", f.blankChecksum},
            {"eraseCount", f.eraseCount},
            {"programBlocks", f.programBlocks},
            {"eraseStart", f.eraseStart}};
}

// Several name entries can point at the same row, so row data repeats across entries. VID and PID
// appear as four-digit hex strings and everything else as numbers. The nested family is taken from
// baseFamily, not familyType.
nlohmann::json EntryJson(int entryIndex) {
    const ChipNameEntry& entry = g_chipNames[entryIndex];
    const TargetChip& chip = g_targetChips[entry.row];
    const SessionTiming& timing = g_sessionTimings[chip.timingIndex];
    return {{"entry", entryIndex},
            {"name", entry.name},
            {"row", entry.row},
            {"rowName", chip.name},
            {"familyType", chip.familyType},
            {"vid", Hex4(chip.vid)},
            {"pid", Hex4(chip.pid)},
            {"versionId", {chip.versionId[0], chip.versionId[1]}},
            {"versionBytes23", {chip.versionByte2, chip.versionByte3}},
            {"reportSize", chip.reportSize},
            {"sessionKind", chip.sessionKind},
            {"baseFamily", chip.baseFamily},
            {"timingIndex", chip.timingIndex},
            {"timing", {{"eraseStepWait", timing.eraseStepWait}, {"blockWait", timing.blockWait}}},
            {"family", FamilyJson(chip.baseFamily)}};
}

// The header widths match the row format. "Version" prints four two-digit hex bytes: the two
// versionId bytes, then bytes 2 and 3. The last column is eraseStepWait and blockWait joined by a
// slash.
void PrintTable() {
    std::printf("%-3s %-10s %-4s %-9s %-5s %-5s %-9s %-7s %-5s %-5s %-6s %s\n", "#", "Chip", "Row",
                "Row name", "Type", "PID", "Version", "Report", "Kind", "Base", "Timing",
                "Erase/block wait (ms)");
    for (int i = 0; i < kChipNameCount; ++i) {
        const ChipNameEntry& entry = g_chipNames[i];
        const TargetChip& chip = g_targetChips[entry.row];
        const SessionTiming& timing = g_sessionTimings[chip.timingIndex];
        std::printf(
            "%-3d %-10s %-4d %-9s %-5d %-5s %02X %02X %02X %02X %-7d %-5d %-5d %-6d %d/%d\n", i,
            entry.name, entry.row, chip.name, chip.familyType, Hex4(chip.pid).c_str(),
            chip.versionId[0], chip.versionId[1], chip.versionByte2, chip.versionByte3,
            chip.reportSize, chip.sessionKind, chip.baseFamily, chip.timingIndex,
            timing.eraseStepWait, timing.blockWait);
    }
}

}  // namespace

void AddChipsCommand(CLI::App& app, int& exitCode) {
    CLI::App* command = app.add_subcommand("chips", "List every chip name with its table data");
    // The flag value lives in a shared_ptr so the callback can still read it after AddChipsCommand
    // has returned.
    auto json = std::make_shared<bool>(false);
    command->add_flag("--json", *json, "Print one JSON document");
    // exitCode is captured by reference, so the caller's int must outlive parsing.
    command->callback([json, &exitCode] {
        if (*json) {
            nlohmann::json all = nlohmann::json::array();
            for (int i = 0; i < kChipNameCount; ++i) {
                all.push_back(EntryJson(i));
            }
            exitCode = PrintJsonDocument(Status::Ok(), {{"chips", all}});
        } else {
            PrintTable();
            exitCode = kExitSuccess;
        }
    });
}

}  // namespace dorvel::cli
