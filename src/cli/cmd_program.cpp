#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "cli/cli_common.h"
#include "cli/cli_prompts.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/file_load.h"
#include "cli/gang_display.h"
#include "cli/optional_value.h"
#include "cli/output_file.h"
#include "cli/program_options.h"
#include "cli/program_report.h"
#include "cli/simulation.h"
#include "cli/stop_signals.h"
#include "cli/unit_recorder.h"
#include "cli/unit_run.h"
#include "cli/unit_wait.h"
#include "hid/hid_link.h"
#include "image/image_buffer.h"
#include "isp/chip_table.h"
#include "isp/session_util.h"
#include "rolling/rolling_code.h"
#include "workflow/serial_pool.h"
#include "workflow/start_job.h"
#include "workflow/unit_gang.h"

namespace dorvel::cli {
namespace {

// A unit's report trace: the file named with --trace for one unit, FILE.1, FILE.2 ... for several.
class TraceFile {
public:
    bool Open(const std::string& path, std::string& error) {
        m_path = path;
        m_file = OpenOutputFile(path, error);
        if (m_file == nullptr) {
            return false;
        }
        m_trace = std::make_unique<FileReportTrace>(m_file);
        return true;
    }
    ReportTrace* Trace() const { return m_trace.get(); }
    // Empty when every line reached the file; else what was lost.
    std::string Close() {
        std::FILE* file = std::exchange(m_file, nullptr);
        if (file == nullptr) {
            return {};
        }
        const bool written = FlushedWithoutError(file);
        const int writeError = errno;
        if (std::fclose(file) != 0 || !written) {
            return "The trace file " + m_path +
                   " is incomplete: " + std::strerror(written ? errno : writeError);
        }
        return {};
    }
    ~TraceFile() { Close(); }

private:
    std::string m_path;
    std::FILE* m_file = nullptr;
    std::unique_ptr<FileReportTrace> m_trace;
};

std::vector<std::string> DiscoveredInstances(const HidLink& link) {
    std::vector<std::string> instances;
    for (int i = 0; i < link.DeviceCount(); ++i) {
        instances.emplace_back(link.Table().devices[i].instanceText);
    }
    return instances;
}

void PrintDeviceList(const HidLink& link, const std::vector<std::string>& instances) {
    std::fprintf(stderr,
                 "%zu devices found; choose one with --device "
                 "INDEX|INSTANCE|PORT|PATH|serial:SERIAL, or --all:\n",
                 instances.size());
    for (size_t i = 0; i < instances.size(); ++i) {
        std::fprintf(stderr, "  %zu  %s  %s\n", i, link.Table().devices[i].devicePath,
                     instances[i].c_str());
    }
}

// Whether `name` picks the slot: its index, its instance (1-2.3:1.0), its USB port (1-2.3), its
// device node (/dev/hidraw3) or, as serial:XXXX, its USB serial number.
bool Names(const std::string& name, const HidDeviceSlot& slot, size_t index) {
    constexpr std::string_view kSerial = "serial:";
    if (name.starts_with(kSerial)) {
        return slot.serialText[0] != '\0' && name.substr(kSerial.size()) == slot.serialText;
    }
    return name == std::to_string(index) || name == slot.instanceText || name == slot.portText ||
           name == slot.devicePath;
}

// The instance of the one unit `name` picks; an error when it picks none or several.
std::optional<std::string> InstanceNamed(const std::string& name, const HidLink& link,
                                         Status& error) {
    std::vector<std::string> matches;
    for (int i = 0; i < link.DeviceCount(); ++i) {
        const HidDeviceSlot& slot = link.Table().devices[i];
        if (Names(name, slot, static_cast<size_t>(i))) {
            matches.emplace_back(slot.instanceText);
        }
    }
    if (matches.size() == 1) {
        return matches.front();
    }
    if (matches.empty()) {
        error = Status::BadInput("--device " + name +
                                 " names none of the devices found (\"dorvel-isp-cli list\" shows "
                                 "their slots, instances, ports and serial numbers).");
    } else {
        std::string which;
        for (const std::string& match : matches) {
            which += (which.empty() ? "" : ", ") + match;
        }
        error = Status::BadInput("--device " + name + " names " + std::to_string(matches.size()) +
                                 " devices (" + which + "): name one by its instance.");
    }
    return std::nullopt;
}

// The units to program, by instance text: slots move when units re-enumerate, the socket a unit
// sits in does not.
std::optional<std::vector<std::string>> ChooseDevices(const HidLink& link,
                                                      const ProgramOptions& options,
                                                      Status& error) {
    const std::vector<std::string> instances = DiscoveredInstances(link);
    // Units that got no slot would be left out unseen: --all refuses, a choice is warned.
    const int surplus = link.SurplusDevices();
    if (surplus > 0 && options.all) {
        error = Status::BadInput("--all: " + SurplusText(surplus) +
                                 ". Unplug them, or choose units with --device.");
        return std::nullopt;
    }
    if (surplus > 0) {
        std::fprintf(stderr, "%s.\n", SurplusText(surplus).c_str());
    }
    if (options.all) {
        return instances;
    }
    if (!options.devices.empty()) {
        std::vector<std::string> chosen;
        for (const std::string& name : options.devices) {
            const auto instance = InstanceNamed(name, link, error);
            if (!instance) {
                return std::nullopt;
            }
            if (std::find(chosen.begin(), chosen.end(), *instance) != chosen.end()) {
                error = Status::BadInput("--device " + name + " names " + *instance +
                                         " again: name each unit once.");
                return std::nullopt;
            }
            chosen.push_back(*instance);
        }
        return chosen;
    }
    if (instances.size() > 1) {
        PrintDeviceList(link, instances);
        error = Status::BadInput(std::to_string(instances.size()) +
                                 " devices found and none chosen: give --device or --all.");
        return std::nullopt;
    }
    return instances;
}

struct Context {
    const ProgramOptions& options;
    int row = 0;
    ImageLoadState state;
    HeadlessImageLoadHost host;
    CliPrompts prompts;
    std::optional<StartJob> job;
    std::unique_ptr<Simulation> simulation;
    // The device search's: it holds every unit one run can program, not only the window's ten.
    // Each unit programs on a link of its own.
    HidLink link;
};

int Fail(const Context& context, const Status& error) {
    PrintError(error.message());
    ProgramEnd end;
    end.exitCode = ExitCodeFor(error);
    end.error = error.message();
    end.messages = context.prompts.Messages();
    return ReportProgram(context.options, end);
}

// Bit i for each of the first `units` units; all 32 bits for a gang of 32 or more.
uint32_t UnitMask(size_t units) {
    return units >= 32 ? 0xFFFFFFFFu : (1u << units) - 1;
}

std::string TracePath(const std::string& path, size_t unit, size_t units) {
    return units == 1 ? path : path + "." + std::to_string(unit + 1);
}

// The units' sessions, at once up to --jobs; each on its own link, session and image.
ProgramEnd ProgramUnits(Context& context, const UnitPlan& plan,
                        const std::vector<std::string>& chosen, std::vector<TraceFile>& traces) {
    const ProgramOptions& options = context.options;
    ProgramEnd end;
    end.runs.resize(chosen.size());
    std::unique_ptr<BarView> bar;
    std::unique_ptr<GangDisplay> gang;
    if (chosen.size() == 1) {
        bar = std::make_unique<BarView>(
            g_familyParams[g_targetChips[context.row].baseFamily].programBlocks);
    } else {
        gang = std::make_unique<GangDisplay>(chosen);
    }
    const std::vector<bool> begun = RunUnits(
        static_cast<int>(chosen.size()), options.jobsGiven ? options.jobs : 0, plan.stops,
        [&](int unit) {
            const auto index = static_cast<size_t>(unit);
            ProgressView& view = bar ? static_cast<ProgressView&>(*bar) : gang->View(unit);
            end.runs[index] = ProgramUnit(plan, options, unit, chosen[index], view,
                                          traces.empty() ? nullptr : traces[index].Trace());
        });
    for (size_t i = 0; i < chosen.size(); ++i) {
        if (!begun[i]) {
            end.runs[i].unit = static_cast<int>(i) + 1;
            end.runs[i].instance = chosen[i];
        }
    }
    return end;
}

std::optional<std::string> FirstNew(const std::vector<std::string>& instances,
                                    const std::vector<std::string>& done) {
    for (const std::string& instance : instances) {
        if (std::find(done.begin(), done.end(), instance) == done.end()) {
            return instance;
        }
    }
    return std::nullopt;
}

UnitSearch SearchOf(const Context& context) {
    return {context.options.vid, context.options.pid, g_targetChips[context.row].reportSize};
}

// --repeat: each unit plugged in is programmed on its own, with its result line as it ends, until
// the operator stops the run. A unit still attached is not programmed twice; plugged in again
// after it left, it is.
ProgramEnd ProgramRepeatedly(Context& context, UnitPlan& plan, StopOnSignals& signals) {
    ProgramEnd end;
    end.repeated = true;
    std::vector<std::string> done;
    std::vector<TraceFile> noTraces;
    const UnitSearch search = SearchOf(context);
    for (;;) {
        signals.SetBetweenUnits(true);
        if (!WaitForNewUnit(context.link, search, context.state, std::nullopt, done)) {
            break;
        }
        signals.SetBetweenUnits(false);
        const std::optional<std::string> next =
            context.job->FindDevice() ? FirstNew(DiscoveredInstances(context.link), done)
                                      : std::nullopt;
        if (!next) {
            continue;  // it left again before it could be programmed
        }
        plan.mask = 1;
        ProgramEnd one = ProgramUnits(context, plan, {*next}, noTraces);
        // From the unit's result line on, a stop cuts nothing short.
        signals.SetBetweenUnits(true);
        DeviceRun& run = one.runs.front();
        run.unit = static_cast<int>(end.runs.size()) + 1;
        if (!context.options.json) {
            PrintResultLine(run, true);
            PrintFailureReason(run);
        }
        done.push_back(*next);
        end.runs.push_back(std::move(run));
    }
    return end;
}

// The window's Start sequence in file mode, for every unit chosen.
int RunProgram(ProgramOptions options) {
    std::string message;
    Status chipError = Status::Ok();
    const auto row = LookUpChip(options.chip, chipError);
    Context context{options,
                    row.value_or(0),
                    {},
                    {},
                    CliPrompts(options.file, options.yes, options.json),
                    {},
                    {},
                    {}};
    if (!row) {
        return Fail(context, chipError);
    }
    const std::string formError = CheckOptionForms(options);
    if (!formError.empty()) {
        return Fail(context, Status::BadInput(formError));
    }
    context.host.rollingCheck = [&context](const ImageLoadState& state) {
        return CheckRollingDefinition(state, context.prompts);
    };
    const Status loaded =
        LoadFirmwareFile(options.chip, context.state, context.host, context.prompts);
    if (!loaded) {
        return Fail(context, loaded);
    }
    if (options.rolling && !context.state.rollingEnabled) {
        return Fail(context, Status::BadInput("--rolling: " + context.state.iniPath +
                                              " holds no usable \"Rolling Code\" definition."));
    }
    // A database named with --db holds the line's serial counter; the INI's Count only seeds it.
    const bool counterInDatabase =
        options.rolling && !options.records.off && !options.records.db.empty();
    HidLink& link = context.link;
    StopGroup stops;
    stops.Add(link);
    // Before the simulator: a thread it starts (to plug units in later) must not take the signals
    // the watch waits for.
    StopOnSignals signals([&stops] { stops.RequestAll(); });
    if (options.simulated) {
        context.simulation =
            Simulation::Create(options.simulate, context.row, context.state.image.data(), message);
        if (!context.simulation) {
            return Fail(context, Status::BadInput("--simulate: " + message));
        }
        context.link.SetBackend(&context.simulation->Backend());
    }
    link.SetSlotCapacity(kHidGangSlotCount);
    StartRequest request;
    request.chipName = options.chip;
    request.password = options.password;
    request.vidBox = options.vid;
    request.pidBox = options.pid;
    request.codeSecurity = static_cast<uint8_t>(options.codeSecurity);
    request.checkDeviceCmd = options.checkCmd;
    StartJob& job = context.job.emplace(std::move(request), context.state, context.prompts, link);
    if (!job.CheckPassword()) {
        return Fail(context, Status::Fail(KindOf(job.Failure()), ""));
    }
    if (options.waitGiven || options.repeat) {
        // Run out of time, the search below says that nothing was found.
        if (!options.quiet) {
            std::fprintf(stderr, "Waiting for a unit to be plugged in (Ctrl-C stops)...\n");
        }
        std::vector<std::string> none;
        if (!WaitForNewUnit(link, SearchOf(context), context.state, options.waitSeconds, none) &&
            signals.Received() != 0) {
            ProgramEnd end;
            end.exitCode = kExitDeviceNotFound;
            end.error = "Stopped while waiting for a unit.";
            end.stopSignal = signals.Received();
            end.repeated = options.repeat;
            end.messages = context.prompts.Messages();
            return ReportProgram(options, end);
        }
    }
    link.GetWaiter().SleepUnlessStopped(kSearchPauseMs, link.Stop());
    if (!job.FindDevice()) {
        // The permission or in-use hint, when there is one, has been shown with the refusal.
        return Fail(context, Status::Fail(KindOf(job.Failure()),
                                          job.UnopenedInterfaces().empty()
                                              ? "Check the cable and the product's power; "
                                                "\"dorvel-isp-cli list\" shows what is seen."
                                              : ""));
    }
    const int found = link.DeviceCount();
    Status error = Status::Ok();
    // --repeat takes the units one by one as they come, whatever else is attached.
    const auto chosen = options.repeat ? std::optional(DiscoveredInstances(link))
                                       : ChooseDevices(link, options, error);
    if (!chosen) {
        return Fail(context, error);
    }
    if (found > 1 && !options.repeat) {
        link.GetWaiter().SleepUnlessStopped(kChoicePauseMs, link.Stop());
    }
    // The records are opened once a unit is there to program: with no device, the search's
    // answer is the one to give.
    UnitRecorder records;
    if (!records.Open(options.records, options.chip, options.file, context.state.loadedSha256,
                      WordSum(context.state.image.data(), ImageBuffer::size()), message)) {
        return Fail(context, Status::Unavailable("Nothing programmed: " + message));
    }
    UnitPlan plan{job, context.state, stops};
    plan.mask = found > 1 ? UnitMask(chosen->size()) : static_cast<uint32_t>(found);
    plan.records = &records;
    plan.followBootLoaderMs = static_cast<int32_t>(options.waitBootLoader * 1000.0);
    if (context.simulation) {
        plan.backend = &context.simulation->Backend();
        plan.simulated = true;
    }
    if (counterInDatabase) {
        SerialCounter counter;
        if (!SerialCounterFor(options.file, context.state.iniPath, context.row, counter, message)) {
            return Fail(context, Status::BadInput("--rolling: " + message));
        }
        plan.counter = counter;
    }
    // The INI hands out the serials, or keeps the station's high-water mark of those a database
    // hands out.
    std::optional<IniSerialPool> pool;
    if (options.rolling) {
        plan.pool = &pool.emplace(context.state.iniPath, context.row, ImageBuffer::size());
    }
    std::vector<TraceFile> traces(options.trace.empty() ? 0 : chosen->size());
    for (size_t i = 0; i < traces.size(); ++i) {
        const std::string path = TracePath(options.trace, i, traces.size());
        if (!traces[i].Open(path, message)) {
            return Fail(context, Status::BadInput("--trace: " + message));
        }
    }
    ProgramEnd end = options.repeat ? ProgramRepeatedly(context, plan, signals)
                                    : ProgramUnits(context, plan, *chosen, traces);
    end.stopSignal = signals.Received();
    if (pool) {
        const ConfigResult closed = pool->Close(end.unusedSerials);
        if (!closed) {
            PrintError("The rolling counter could not be moved back: " + closed.message());
        }
    }
    end.messages = context.prompts.Messages();
    // The sessions' questions came after the search's boxes, unit after unit.
    for (const DeviceRun& run : end.runs) {
        end.messages.insert(end.messages.end(), run.questions.begin(), run.questions.end());
    }
    // A trace cut short by a full disk is said, after the units: it does not change their results.
    bool traceLost = false;
    for (TraceFile& trace : traces) {
        if (const std::string lost = trace.Close(); !lost.empty()) {
            PrintError(lost);
            traceLost = true;
        }
    }
    const int exitCode = ReportProgram(options, end);
    return traceLost && exitCode == kExitSuccess ? kExitSessionFailed : exitCode;
}

}  // namespace

void AddProgramCommand(CLI::App& app, int& exitCode) {
    CLI::App* command = app.add_subcommand(
        "program", "Program a firmware file into the attached chip, as Start does in file mode");
    auto options = std::make_shared<ProgramOptions>();
    command->add_option("--chip", options->chip, "Chip name")->required();
    command->add_option("--file", options->file, "KR8 (8-bit chips), HEX or BIN file")->required();
    command->add_option("--password", options->password, "8-digit ISP password")
        ->capture_default_str();
    command->add_option("--code-security", options->codeSecurity, "Code security level")
        ->check(CLI::Range(0, 3))
        ->capture_default_str();
    command->add_option("--vid", options->vid, "VID of the product, hexadecimal")
        ->capture_default_str();
    command->add_option("--pid", options->pid, "PID of the product, hexadecimal")
        ->capture_default_str();
    command->add_option("--check-cmd", options->checkCmd,
                        "User-mode switch report as 16 hexadecimal digits");
    command->add_flag("--rolling", options->rolling,
                      "Write the rolling code of the file's companion INI, one value per unit");
    CLI::Option* simulate = AddSimulateOption(*command, options->simulate);
    command->add_option(
        "--trace", options->trace,
        "Write every feature report to FILE (FILE.1, FILE.2 ... for several units)");
    CLI::Option* device = command->add_option(
        "--device", options->devices,
        "Program this device: its slot index, instance (1-2.3:1.0), USB port (1-2.3), device "
        "node (/dev/hidraw3) or serial:SERIAL; give it once per unit");
    command->add_flag("--all", options->all, "Program every device found, all at once")
        ->excludes(device);
    CLI::Option* jobs = command->add_option(
        "--jobs", options->jobs, "Program at most N units at once (default: all of them)");
    command
        ->add_option("--wait-bootloader", options->waitBootLoader,
                     "Seconds to look for a unit's boot loader on its USB port after the switch "
                     "report, when it comes back on another node (0: do not follow)")
        ->capture_default_str();
    CLI::Option* wait = AddOptionalValue(
        *command, "--wait", options->waitText,
        "Wait for a unit to be plugged in before programming: --wait[=SECONDS], without SECONDS "
        "until stopped",
        "SECONDS");
    command
        ->add_flag("--repeat", options->repeat,
                   "Program unit after unit as they are plugged in, one at a time, until Ctrl-C")
        ->excludes(device)
        ->excludes("--all")
        ->excludes(jobs)
        ->excludes("--trace");
    command->add_flag("--json", options->json, "Print one JSON document");
    command->add_flag("--yes", options->yes, "Answer Yes to the X'tal question");
    CLI::Option* quiet = command->add_flag("--quiet", options->quiet, "Print only the result");
    command->add_flag("--verbose", options->verbose, "Print the session's log lines")
        ->excludes(quiet);
    AddRecordOptions(*command, options->records);
    command->callback([options, simulate, jobs, wait, &exitCode] {
        options->simulated = simulate->count() > 0;
        options->waitGiven = wait->count() > 0;
        options->jobsGiven = jobs->count() > 0;
        exitCode = RunProgram(*options);
    });
}

}  // namespace dorvel::cli
