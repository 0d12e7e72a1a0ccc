/*
 * Runs one unit's session through UnitRun. A CliSink renders it on the progress view while
 * collecting log lines, stages, positions and questions. ProgramUnit then copies the outcome and
 * the collected data into a DeviceRun.
 */
#include "cli/unit_run.h"

#include "cli/cli_sink.h"

namespace dorvel::cli {
namespace {

Verbosity VerbosityOf(const ProgramOptions& options) {
    // JSON output counts as quiet and wins over --verbose: quiet or json together with verbose
    // still gives kQuiet.
    return options.quiet || options.json ? Verbosity::kQuiet
           : options.verbose             ? Verbosity::kVerbose
                                         : Verbosity::kNormal;
}

}  // namespace

DeviceRun ProgramUnit(const UnitPlan& plan, const ProgramOptions& options, int unit,
                      const std::string& instance, ProgressView& view, ReportTrace* trace) {
    DeviceRun run;
    // The unit index comes in zero-based, so unit 0 is reported as 1.
    run.unit = unit + 1;
    run.instance = instance;
    run.begun = true;
    CliSink sink(VerbosityOf(options), options.yes, view);
    UnitRun unitRun(plan, instance, trace);
    const UnitOutcome& outcome = unitRun.Run(sink);
    run.slot = outcome.slot;
    run.success = outcome.passed;
    run.stopped = outcome.failure == UnitFailure::kStopped;
    // A serial is reported only when the unit was programmed; otherwise the field stays empty.
    run.serial = outcome.programmed ? outcome.serial : std::string();
    run.serialFate = outcome.serialFate;
    run.log = sink.LogLines();
    run.stages = sink.Stages();
    run.progress = sink.Positions();
    run.questions = sink.Questions();
    run.totalTime = unitRun.Session().m_totalSeconds;
    run.note = outcome.note;
    run.recordLost = outcome.recordLost;
    // Set when the record was lost, or when the unit was refused for want of a record or a serial.
    run.recordMissing = outcome.recordLost || outcome.failure == UnitFailure::kRecordsRefused ||
                        outcome.failure == UnitFailure::kSerialRefused;
    return run;
}

}  // namespace dorvel::cli
