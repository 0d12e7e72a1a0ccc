#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/cli_common.h"
#include "cli/cli_prompts.h"
#include "cli/cli_sink.h"
#include "cli/commands.h"
#include "cli/file_load.h"
#include "cli/simulation.h"
#include "cli/stop_signals.h"
#include "cli/unit_recorder.h"
#include "config/config_texts.h"
#include "config/device_search.h"
#include "config/ui_settings.h"
#include "hid/hex_digit.h"
#include "hid/hid_slots.h"
#include "hid/permission_hint.h"
#include "hid/report_trace.h"
#include "image/image_texts.h"
#include "isp/boot_page.h"
#include "isp/chip_table.h"
#include "isp/isp_session.h"
#include "isp/password.h"
#include "isp/session_dispatch.h"
#include "isp/session_util.h"
#include "isp/window_texts.h"
#include "rolling/rolling_code.h"
#include "workflow/start_job.h"

namespace dorvel::cli {
namespace {

struct ProgramOptions {
    std::string chip;
    std::string file;
    std::string password = image_texts::kDefaultPassword;
    int codeSecurity = 0;
    std::string vid = image_texts::kDefaultVid;
    std::string pid = image_texts::kDefaultPid;
    std::string checkCmd;
    bool rolling = false;
    bool simulated = false;
    std::string simulate;
    std::string trace;
    std::string device;
    bool all = false;
    bool json = false;
    bool yes = false;
    bool quiet = false;
    bool verbose = false;
    RecordOptions records;
};

// What one device's session gave, for the result lines and the JSON document.
struct DeviceRun {
    int slot = 0;
    std::string instance;
    bool success = false;
    std::vector<std::string> log;
    std::vector<int> stages;
    std::vector<int> progress;
    double totalTime = 0.0;      // seconds, as the session measured them
    std::string note;            // e.g. the rolling counter could not be advanced
    bool recordMissing = false;  // not programmed for want of a record, or its record was lost
};

class TraceFile {
public:
    bool Open(const std::string& path) {
        m_file = std::fopen(path.c_str(), "w");
        if (m_file == nullptr) {
            return false;
        }
        m_trace = std::make_unique<FileReportTrace>(m_file);
        SetReportTrace(m_trace.get());
        return true;
    }
    void Start() {
        if (m_trace) {
            m_trace->Start();
        }
    }
    ~TraceFile() {
        if (m_file != nullptr) {
            SetReportTrace(nullptr);
            std::fclose(m_file);
        }
    }

private:
    std::FILE* m_file = nullptr;
    std::unique_ptr<FileReportTrace> m_trace;
};

std::vector<std::string> DiscoveredInstances() {
    std::vector<std::string> instances;
    for (int i = 0; i < GetHidDeviceCount(); ++i) {
        instances.emplace_back(g_hidSlots[i].instanceText);
    }
    return instances;
}

void PrintDeviceList(const std::vector<std::string>& instances) {
    std::fprintf(stderr, "%zu devices found; choose one with --device INDEX|INSTANCE, or --all:\n",
                 instances.size());
    for (size_t i = 0; i < instances.size(); ++i) {
        std::fprintf(stderr, "  %zu  %s  %s\n", i, g_hidSlots[i].devicePath, instances[i].c_str());
    }
}

// The devices to program, by instance text: slots move when units re-enumerate between sessions,
// the socket a unit sits in does not.
std::optional<std::vector<std::string>> ChooseDevices(const ProgramOptions& options,
                                                      CliError& error) {
    const std::vector<std::string> instances = DiscoveredInstances();
    if (options.all) {
        return instances;
    }
    if (!options.device.empty()) {
        for (size_t i = 0; i < instances.size(); ++i) {
            if (options.device == instances[i] || options.device == std::to_string(i)) {
                return std::vector<std::string>{instances[i]};
            }
        }
        error = {kExitBadInput, "--device " + options.device +
                                    " names none of the devices found (\"dorvel-isp-cli list\" "
                                    "shows their slots and instances)."};
        return std::nullopt;
    }
    if (instances.size() > 1) {
        PrintDeviceList(instances);
        error = {kExitBadInput, ""};
        return std::nullopt;
    }
    return instances;
}

struct Context {
    const ProgramOptions& options;
    int row;
    ImageLoadState state;
    HeadlessImageLoadHost host;
    CliPrompts prompts;
    std::optional<StartJob> job;
    IspSession session;
    TraceFile trace;
    int stopSignal = 0;  // SIGINT or SIGTERM when the operator stopped the command
    UnitRecorder recorder;
};

int SlotOfInstance(const std::string& instance) {
    for (int i = 0; i < GetHidDeviceCount(); ++i) {
        if (instance == g_hidSlots[i].instanceText) {
            return i;
        }
    }
    return -1;
}

DeviceRun ProgramOne(Context& context, const std::string& instance, int mask) {
    DeviceRun run;
    run.instance = instance;
    const ProgramOptions& options = context.options;
    StartJob& job = *context.job;
    // The slot table may have changed since the search (an earlier unit went back to user mode).
    FindHidDevice(job.Device().vid, job.Device().pid);
    run.slot = SlotOfInstance(instance);
    if (run.slot < 0) {
        run.note = "device " + instance + " is gone";
        return run;
    }
    UnitFacts facts;
    facts.port = instance;
    if (job.Rolling()) {
        facts.serial = ReadRollingDefinition(context.state.iniPath).count;
    }
    std::string recordError;
    if (!context.recorder.BeforeUnit(facts, context.state.image.bytes(), recordError)) {
        run.note = recordError;
        run.recordMissing = true;
        return run;
    }
    if (!job.PrepareImage()) {
        run.note = "not programmed: the rolling code could not be written into the image";
        // Its "started" record becomes a failure, so that no record says it is still running.
        facts.note = run.note;
        std::string recordNote;
        run.recordMissing = !context.recorder.AfterUnit(facts, recordNote);
        return run;
    }
    const Verbosity verbosity = options.quiet || options.json ? Verbosity::kQuiet
                                : options.verbose             ? Verbosity::kVerbose
                                                              : Verbosity::kNormal;
    CliSink sink(verbosity, options.yes,
                 g_familyParams[g_targetChips[context.row].baseFamily].programBlocks);
    context.session.SetSink(&sink);
    context.trace.Start();
    const auto started = std::chrono::steady_clock::now();
    RunSession(context.session, job.MakeParams(static_cast<uint32_t>(mask), run.slot));
    facts.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    context.session.SetSink(nullptr);
    run.log = sink.LogLines();
    run.stages = sink.Stages();
    run.progress = sink.Positions();
    run.totalTime = context.session.m_totalSeconds;
    // The unit is programmed but its rolling value not advanced: the next one would get the same
    // serial, so the unit fails and the line stops.
    run.success = job.Finish(sink.Succeeded()) == StartFailure::kNone;
    if (job.Failure() == StartFailure::kRollingAdvance) {
        run.note = "programmed, but the rolling code could not be advanced: " + job.AdvanceError();
    }
    facts.passed = run.success;
    facts.log = run.log;
    facts.note = run.note;
    const uint8_t* version = context.session.m_deviceVersion;
    char versionText[16];
    std::snprintf(versionText, sizeof versionText, "%02X.%02X.%02X.%02X", version[0], version[1],
                  version[2], version[3]);
    facts.bootLoaderVersion = versionText;
    std::string recordNote;
    if (!context.recorder.AfterUnit(facts, recordNote)) {
        run.recordMissing = true;
    }
    if (!recordNote.empty()) {
        run.note += (run.note.empty() ? "" : "; ") + recordNote;
    }
    return run;
}

nlohmann::json RunJson(const DeviceRun& run, const std::string& resultText) {
    return {{"slot", run.slot},         {"instance", run.instance},
            {"result", resultText},     {"success", run.success},
            {"log", run.log},           {"stages", run.stages},
            {"progress", run.progress}, {"totalTime", run.totalTime},
            {"note", run.note}};
}

std::string ResultText(bool success) {
    return success ? UiSettings{}.successMsg : UiSettings{}.failMsg;
}

int Report(const Context& context, const std::vector<DeviceRun>& runs, int exitCode,
           const std::string& error) {
    const ProgramOptions& options = context.options;
    bool allOk = !runs.empty();
    bool sessionFailed = false;
    bool recordMissing = false;
    for (const DeviceRun& run : runs) {
        allOk = allOk && run.success;
        sessionFailed = sessionFailed || (!run.success && !run.recordMissing);
        recordMissing = recordMissing || run.recordMissing;
        if (!run.note.empty()) {
            std::fprintf(stderr, "%s: %s\n", run.instance.c_str(), run.note.c_str());
        }
        if (!options.json) {
            if (runs.size() > 1) {
                std::printf("%s: %s\n", run.instance.c_str(), ResultText(run.success).c_str());
            } else {
                std::printf("%s\n", ResultText(run.success).c_str());
            }
        }
    }
    if (!runs.empty()) {
        exitCode = allOk ? kExitSuccess : kExitSessionFailed;
        // A unit's failure outranks a missing record; a line must also stop for the latter.
        if (recordMissing && !sessionFailed) {
            exitCode = kExitRecordsUnavailable;
        }
    }
    if (context.stopSignal != 0) {
        exitCode = 128 + context.stopSignal;
    }
    if (options.json) {
        nlohmann::json devices = nlohmann::json::array();
        for (const DeviceRun& run : runs) {
            devices.push_back(RunJson(run, ResultText(run.success)));
        }
        nlohmann::json doc = runs.size() == 1
                                 ? RunJson(runs[0], ResultText(runs[0].success))
                                 : nlohmann::json{{"result", ResultText(allOk)},
                                                  {"log", nlohmann::json::array()},
                                                  {"stages", nlohmann::json::array()},
                                                  {"progress", nlohmann::json::array()},
                                                  {"totalTime", 0.0}};
        if (runs.empty()) {
            doc["result"] = error;
        }
        doc["exit"] = exitCode;
        doc["chip"] = options.chip;
        doc["file"] = options.file;
        doc["devices"] = devices;
        doc["messages"] = context.prompts.Messages();
        std::printf("%s\n", doc.dump(2).c_str());
    }
    return exitCode;
}

int Fail(Context& context, const CliError& error) {
    if (!error.message.empty()) {
        std::fprintf(stderr, "%s\n", error.message.c_str());
    }
    return Report(context, {}, error.exitCode, error.message);
}

// Values the window's boxes could not even hold are refused here, never cut or ignored: a script's
// typo must not program with settings other than the ones it named. The IDs go on in the boxes'
// form, 4 hexadecimal digits without a prefix.
std::string CheckOptionForms(ProgramOptions& options) {
    if (options.password.size() > static_cast<size_t>(kPasswordLength)) {
        return "--password takes the 8 digits of the ISP password; \"" + options.password +
               "\" has " + std::to_string(options.password.size()) + " characters.";
    }
    const auto vid = ParseHexId(options.vid);
    const auto pid = ParseHexId(options.pid);
    if (!vid || !pid) {
        return "--vid and --pid take 1 to 4 hexadecimal digits, e.g. 2E7B.";
    }
    options.vid = Hex4(*vid);
    options.pid = Hex4(*pid);
    const bool switchReportOk =
        options.checkCmd.empty() || (options.checkCmd.size() == 16 &&
                                     std::all_of(options.checkCmd.begin(), options.checkCmd.end(),
                                                 [](char c) { return HexDigitValue(c) >= 0; }));
    if (!switchReportOk) {
        return "--check-cmd takes the user-mode switch report as 16 hexadecimal digits, e.g. "
               "AA55A55AFF0033CC.";
    }
    return {};
}

int RunProgram(ProgramOptions options) {
    std::string message;
    const auto row = LookUpChip(options.chip, message);
    Context context{options,
                    row.value_or(0),
                    {},
                    {},
                    CliPrompts(options.file, options.yes, options.json),
                    {},
                    {},
                    {},
                    {},
                    {}};
    if (!row) {
        return Fail(context, {kExitBadInput, message});
    }
    const std::string formError = CheckOptionForms(options);
    if (!formError.empty()) {
        return Fail(context, {kExitBadInput, formError});
    }
    context.host.rollingCheck = [&context](const ImageLoadState& state) {
        return CheckRollingDefinition(state, context.prompts);
    };
    if (!LoadFirmwareFile(options.chip, context.state, context.host, context.prompts)) {
        return Fail(context,
                    {kExitBadInput, options.file + " was not loaded for " + options.chip +
                                        ": fix the file or pick the chip it was made for."});
    }
    if (options.rolling && !context.state.rollingEnabled) {
        return Fail(context, {kExitBadInput, "--rolling: " + context.state.iniPath +
                                                 " holds no usable \"Rolling Code\" definition."});
    }
    // A database named with --db holds the line's serial counter; the INI's Count only seeds it.
    const bool counterInDatabase =
        options.rolling && !options.records.off && !options.records.db.empty();
    std::unique_ptr<Simulation> simulation;
    if (options.simulated) {
        simulation =
            Simulation::Install(options.simulate, context.row, context.state.image.data(), message);
        if (!simulation) {
            return Fail(context, {kExitBadInput, "--simulate: " + message});
        }
        // The chip maker's boot page is chip data we do not ship; a simulated chip takes the
        // synthetic test page instead.
        context.session.SetBootPageSource(TestBootPageSource());
    }
    if (!options.trace.empty() && !context.trace.Open(options.trace)) {
        return Fail(context, {kExitBadInput, "Cannot write the trace file " + options.trace});
    }
    StopOnSignals signals([&context] { context.session.RequestStop(); });
    // The window's Start sequence in file mode.
    StartRequest request;
    request.chipName = options.chip;
    request.password = options.password;
    request.vidBox = options.vid;
    request.pidBox = options.pid;
    request.rolling = options.rolling && !counterInDatabase;
    request.codeSecurity = static_cast<uint8_t>(options.codeSecurity);
    request.checkDeviceCmd = options.checkCmd;
    StartJob& job = context.job.emplace(std::move(request), context.state, context.prompts);
    if (!job.CheckPassword()) {
        return Fail(context, {ExitCodeOf(job.Failure()), ""});
    }
    BusyWaitMs(200);
    if (!job.FindDevice()) {
        // The permission hint, when there is one, has been shown with the refusal.
        return Fail(context, {ExitCodeOf(job.Failure()),
                              job.DeniedInterfaces().empty()
                                  ? "Check the cable and the product's power; \"dorvel-isp-cli "
                                    "list\" shows what is seen."
                                  : ""});
    }
    const int found = GetHidDeviceCount();
    CliError error{};
    const auto chosen = ChooseDevices(options, error);
    if (!chosen) {
        return Fail(context, error);
    }
    if (found > 1) {
        BusyWaitMs(250);
    }
    const int mask = found > 1 ? (1 << chosen->size()) - 1 : found;
    // The records are opened once a unit is there to program: with no device, the search's
    // answer is the one to give.
    if (!context.recorder.Open(options.records, options.chip, options.file,
                               WordSum(context.state.image.data(), ImageBuffer::size()), message)) {
        return Fail(context, {kExitRecordsUnavailable, "Nothing programmed: " + message});
    }
    if (counterInDatabase) {
        SerialCounter counter;
        if (!SerialCounterFor(options.file, context.state.iniPath, context.row, counter, message)) {
            return Fail(context, {kExitBadInput, "--rolling: " + message});
        }
        context.recorder.UseCounter(counter);
    }
    std::vector<DeviceRun> runs;
    for (const std::string& instance : *chosen) {
        if (signals.Received() != 0) {
            break;  // the units not yet begun stay as they are
        }
        runs.push_back(ProgramOne(context, instance, mask));
    }
    context.stopSignal = signals.Received();
    return Report(context, runs, kExitSessionFailed, "");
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
                      "Write the rolling code of the file's companion INI and advance it");
    CLI::Option* simulate =
        command
            ->add_option("--simulate", options->simulate,
                         "Use the built-in simulated device: --simulate[=SETTINGS], SETTINGS "
                         "key=value,... as in the README")
            ->type_name("[SETTINGS]")
            ->expected(0, 1);
    command->add_option("--trace", options->trace, "Write every feature report to FILE");
    CLI::Option* device = command->add_option(
        "--device", options->device, "Program the device with this slot index or instance");
    command->add_flag("--all", options->all, "Program every device found, one after another")
        ->excludes(device);
    command->add_flag("--json", options->json, "Print one JSON document");
    command->add_flag("--yes", options->yes, "Answer Yes to the X'tal question");
    CLI::Option* quiet = command->add_flag("--quiet", options->quiet, "Print only the result");
    command->add_flag("--verbose", options->verbose, "Print the session's log lines")
        ->excludes(quiet);
    AddRecordOptions(*command, options->records);
    command->callback([options, simulate, &exitCode] {
        options->simulated = simulate->count() > 0;
        exitCode = RunProgram(*options);
    });
}

}  // namespace dorvel::cli
