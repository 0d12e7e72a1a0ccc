#include "cli/program_report.h"

#include <algorithm>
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
        if (run.begun) {
            PrintResultLine(run, runs.size() > 1);
        }
    }
}

bool AnyCutShort(const std::vector<DeviceRun>& runs) {
    return std::any_of(runs.begin(), runs.end(), [](const DeviceRun& run) { return run.stopped; });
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

// The error sentence of a run that ended badly: why no unit ran, else the first failing unit's
// reason.
std::string ErrorMessage(const ProgramEnd& end, int exitCode) {
    if (exitCode == kExitSuccess) {
        return {};
    }
    if (end.runs.empty()) {
        if (!end.error.empty()) {
            return end.error;
        }
        // Refused by the boxes alone (the password, no device): what they said.
        std::string said;
        for (const std::string& message : end.messages) {
            said += (said.empty() ? "" : " ") + message;
        }
        return said;
    }
    for (const DeviceRun& run : end.runs) {
        if (run.begun && !run.success) {
            return UnitName(run) + ": " + FirstFailingLine(run.log, run.note);
        }
    }
    return end.stopSignal != 0 ? "Stopped." : "";
}

// The same keys whether no unit, one unit or a gang ran: a lone unit's log, stages and progress
// stand at the top as well as in its entry.
void PrintJson(const ProgramOptions& options, const ProgramEnd& end, int exitCode) {
    const std::vector<DeviceRun>& runs = end.runs;
    nlohmann::json devices = nlohmann::json::array();
    bool allOk = !runs.empty();
    for (const DeviceRun& run : runs) {
        devices.push_back(RunJson(run));
        allOk = allOk && run.success;
    }
    nlohmann::json doc = JsonDocument(exitCode, ErrorMessage(end, exitCode));
    doc["result"] = runs.empty() ? std::string() : ResultText(allOk);
    doc["success"] = allOk && exitCode == kExitSuccess;
    const bool lone = runs.size() == 1;
    doc["log"] = lone ? devices[0]["log"] : nlohmann::json::array();
    doc["stages"] = lone ? devices[0]["stages"] : nlohmann::json::array();
    doc["progress"] = lone ? devices[0]["progress"] : nlohmann::json::array();
    doc["totalTime"] = lone ? runs[0].totalTime : 0.0;
    doc["serial"] = lone ? runs[0].serial : std::string();
    doc["serialFate"] = lone ? runs[0].serialFate : std::string();
    doc["chip"] = options.chip;
    doc["file"] = options.file;
    doc["devices"] = devices;
    doc["unusedSerials"] = end.unusedSerials;
    doc["messages"] = end.messages;
    std::printf("%s\n", JsonText(doc).c_str());
}

}  // namespace

void PrintFailureReason(const DeviceRun& run) {
    if (!run.begun || run.stopped || run.success) {
        return;
    }
    const std::string reason = FirstFailingLine(run.log, run.note);
    if (reason != run.note) {  // a note is on stderr already
        PrintError(reason);
    }
}

void PrintResultLine(const DeviceRun& run, bool named) {
    const std::string serial = run.serial.empty() ? "" : "  serial " + run.serial;
    if (named) {
        std::printf("%s: %s%s\n", run.instance.c_str(), ResultText(run.success).c_str(),
                    serial.c_str());
    } else {
        std::printf("%s\n", ResultText(run.success).c_str());
    }
    std::fflush(stdout);
}

int ReportProgram(const ProgramOptions& options, const ProgramEnd& end) {
    const std::vector<DeviceRun>& runs = end.runs;
    for (const DeviceRun& run : runs) {
        if (!run.note.empty()) {
            PrintError(run.instance + ": " + run.note);
        }
    }
    int exitCode = runs.empty() ? end.exitCode : ExitCodeOfRuns(runs);
    if (end.repeated && runs.empty()) {
        exitCode = kExitSuccess;
    }
    if (end.stopSignal != 0 && (!end.repeated || AnyCutShort(runs))) {
        exitCode = ExitCodeForSignal(end.stopSignal);
    }
    if (options.json) {
        PrintJson(options, end, exitCode);
        // The boxes were not shown; a refusal's own sentence was, before the document.
        if (!runs.empty() || end.error.empty()) {
            PrintError(ErrorMessage(end, exitCode));
        }
        return exitCode;
    }
    if (end.repeated) {
        PrintSummary(runs, end);
        return exitCode;
    }
    // A lone unit has no summary: its reason goes on stderr, so that "Program fail" is not all
    // the operator reads.
    if (runs.size() == 1) {
        PrintFailureReason(runs[0]);
    }
    PrintResultLines(runs);
    if (runs.size() > 1 && exitCode != kExitSuccess) {
        PrintSummary(runs, end);
    }
    return exitCode;
}

}  // namespace dorvel::cli
