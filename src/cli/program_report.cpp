#include "cli/program_report.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/cli_common.h"
#include "cli/exit_codes.h"
#include "cli/json_text.h"
#include "cli/unit_recorder.h"
#include "config/ui_settings.h"

namespace dorvel::cli {
namespace {

std::string ResultText(bool success) {
    return success ? UiSettings{}.successMsg : UiSettings{}.failMsg;
}

nlohmann::json RunJson(const DeviceRun& run) {
    return {{"unit", run.unit},
            {"slot", run.slot},
            {"instance", run.instance},
            {"result", run.begun ? ResultText(run.success) : std::string("not begun")},
            {"success", run.success},
            {"finished", run.begun && !run.stopped},
            {"serial", run.serial},
            {"serialFate", run.serialFate},
            {"log", run.log},
            {"stages", run.stages},
            {"progress", run.progress},
            {"totalTime", run.totalTime},
            {"recordLost", run.recordLost},
            {"note", run.note}};
}

int ExitCodeOfRuns(const std::vector<DeviceRun>& runs) {
    bool allOk = true;
    bool recordMissing = false;
    for (const DeviceRun& run : runs) {
        allOk = allOk && run.success;
        recordMissing = recordMissing || run.recordMissing;
    }
    // Records or serials that failed stop the line whatever the units did: a unit programmed
    // without its record, or one left unprogrammed for want of a serial, is not a unit's fault.
    if (recordMissing) {
        return kExitRecordsUnavailable;
    }
    return allOk ? kExitSuccess : kExitSessionFailed;
}

std::string UnitName(const DeviceRun& run) {
    return "unit " + std::to_string(run.unit) + " (" + run.instance + ")";
}

void PrintResultLines(const std::vector<DeviceRun>& runs) {
    for (const DeviceRun& run : runs) {
        if (!run.begun) {
            continue;
        }
        const std::string serial = run.serial.empty() ? "" : "  serial " + run.serial;
        if (runs.size() > 1) {
            std::printf("%s: %s%s\n", run.instance.c_str(), ResultText(run.success).c_str(),
                        serial.c_str());
        } else {
            std::printf("%s\n", ResultText(run.success).c_str());
        }
    }
}

// After a gang: each unit that failed with the first line that tells why, and the units the stop
// left unfinished.
void PrintSummary(const std::vector<DeviceRun>& runs, const ProgramEnd& end) {
    int passed = 0;
    for (const DeviceRun& run : runs) {
        passed += run.success ? 1 : 0;
    }
    std::printf("%d of %zu units passed.\n", passed, runs.size());
    for (const DeviceRun& run : runs) {
        if (!run.begun || run.stopped) {
            std::printf("Not finished: %s\n", UnitName(run).c_str());
        } else if (!run.success) {
            std::printf("Failed: %s: %s\n", UnitName(run).c_str(),
                        FirstFailingLine(run.log, run.note).c_str());
        }
        if (run.recordLost) {
            std::printf("Record lost: %s: %s\n", UnitName(run).c_str(), run.note.c_str());
        }
    }
    for (const std::string& serial : end.unusedSerials) {
        std::printf("Serial %s was given back by a failed unit and not used.\n", serial.c_str());
    }
}

void PrintJson(const ProgramOptions& options, const ProgramEnd& end, int exitCode) {
    const std::vector<DeviceRun>& runs = end.runs;
    nlohmann::json devices = nlohmann::json::array();
    bool allOk = !runs.empty();
    for (const DeviceRun& run : runs) {
        devices.push_back(RunJson(run));
        allOk = allOk && run.success;
    }
    nlohmann::json doc = runs.size() == 1 ? RunJson(runs[0])
                                          : nlohmann::json{{"result", ResultText(allOk)},
                                                           {"log", nlohmann::json::array()},
                                                           {"stages", nlohmann::json::array()},
                                                           {"progress", nlohmann::json::array()},
                                                           {"totalTime", 0.0}};
    if (runs.empty()) {
        doc["result"] = end.error;
    }
    doc["exit"] = exitCode;
    doc["chip"] = options.chip;
    doc["file"] = options.file;
    doc["devices"] = devices;
    doc["unusedSerials"] = end.unusedSerials;
    doc["messages"] = end.messages;
    std::printf("%s\n", JsonText(doc).c_str());
}

}  // namespace

int ReportProgram(const ProgramOptions& options, const ProgramEnd& end) {
    const std::vector<DeviceRun>& runs = end.runs;
    for (const DeviceRun& run : runs) {
        if (!run.note.empty()) {
            std::fprintf(stderr, "%s: %s\n", run.instance.c_str(), run.note.c_str());
        }
    }
    int exitCode = runs.empty() ? end.exitCode : ExitCodeOfRuns(runs);
    if (end.stopSignal != 0) {
        exitCode = ExitCodeForSignal(end.stopSignal);
    }
    if (options.json) {
        PrintJson(options, end, exitCode);
        return exitCode;
    }
    PrintResultLines(runs);
    if (runs.size() > 1 && exitCode != kExitSuccess) {
        PrintSummary(runs, end);
    }
    return exitCode;
}

}  // namespace dorvel::cli
