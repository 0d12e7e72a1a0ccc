#pragma once

#include <string>
#include <vector>

#include "cli/program_options.h"
#include "cli/unit_run.h"

namespace dorvel::cli {

// How the program command ended, for its result lines and its exit code.
struct ProgramEnd {
    std::vector<DeviceRun> runs;
    int exitCode = 1;                   // used when no unit ran
    std::string error;                  // why no unit ran
    int stopSignal = 0;                 // SIGINT or SIGTERM when the operator stopped the command
    std::vector<std::string> messages;  // the boxes shown on the way
    std::vector<std::string> unusedSerials;  // taken by units that failed, not taken again
    // --repeat: the units came one by one, their result lines were printed as each ended, and
    // a stop between two units is how the run ends, not a failure.
    bool repeated = false;
};

// A unit's result line on stdout; `named` puts its instance in front, as in a gang.
void PrintResultLine(const DeviceRun& run, bool named);
// Why a unit that ran failed, as an error line on stderr; nothing for one that passed or was
// stopped.
void PrintFailureReason(const DeviceRun& run);

// Prints the result lines (and a summary of the units that failed or did not finish when there
// were several), or the JSON document, and returns the exit code: 0 when every unit passed,
// 1 when one failed, 4 when only records were missing, 128 + the signal when stopped.
int ReportProgram(const ProgramOptions& options, const ProgramEnd& end);

}  // namespace dorvel::cli
