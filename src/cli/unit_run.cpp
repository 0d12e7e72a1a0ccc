#include "cli/unit_run.h"

#include <chrono>
#include <memory>

#include "cli/cli_sink.h"
#include "cli/unit_recorder.h"
#include "hid/hid_link.h"
#include "image/image_buffer.h"
#include "isp/boot_page.h"
#include "isp/chip_table.h"
#include "isp/isp_session.h"
#include "isp/session_dispatch.h"
#include "records/unit_record.h"

namespace dorvel::cli {
namespace {

int SlotOfInstance(const HidLink& link, const std::string& instance) {
    for (int i = 0; i < link.DeviceCount(); ++i) {
        if (instance == link.Table().devices[i].instanceText) {
            return i;
        }
    }
    return -1;
}

Verbosity VerbosityOf(const ProgramOptions& options) {
    return options.quiet || options.json ? Verbosity::kQuiet
           : options.verbose             ? Verbosity::kVerbose
                                         : Verbosity::kNormal;
}

// A unit's link in the run's stop group while it lives.
class UnitLink {
public:
    UnitLink(const UnitSetup& setup, ReportTrace* trace)
        : m_link(setup.simulated != nullptr ? std::make_unique<HidLink>(*setup.simulated)
                                            : std::make_unique<HidLink>()),
          m_stops(setup.stops) {
        m_link->SetTrace(trace);
        m_link->SetSlotCapacity(kHidGangSlotCount);  // finds its unit among all of the gang's
        m_stops.Add(*m_link);
    }
    ~UnitLink() { m_stops.Remove(*m_link); }
    UnitLink(const UnitLink&) = delete;
    UnitLink& operator=(const UnitLink&) = delete;
    HidLink& Get() { return *m_link; }

private:
    std::unique_ptr<HidLink> m_link;
    StopGroup& m_stops;
};

// The unit's serial from the INI's counter, written into its image; the value stays taken until
// Settle.
class PoolSerial {
public:
    explicit PoolSerial(IniSerialPool* pool) : m_pool(pool) {}
    ~PoolSerial() { Settle(false); }
    PoolSerial(const PoolSerial&) = delete;
    PoolSerial& operator=(const PoolSerial&) = delete;

    bool Take(std::span<uint8_t> image, std::string& text, std::string& error) {
        if (m_pool == nullptr) {
            return true;
        }
        const ConfigResult taken = m_pool->Take(m_value, m_taken);
        if (!taken) {
            error = "not programmed: the rolling code could not be taken: " + taken.message();
            return false;
        }
        if (m_taken) {
            m_pool->Write(m_value, image);
            text = m_pool->Text(m_value);
        }
        return true;
    }
    void Settle(bool used) {
        if (m_taken) {
            m_pool->Finish(m_value, used);
            m_taken = false;
        }
    }

private:
    IniSerialPool* m_pool;
    uint64_t m_value = 0;
    bool m_taken = false;
};

void KeepSessionOutcome(const CliSink& sink, const IspSession& session, DeviceRun& run) {
    run.log = sink.LogLines();
    run.stages = sink.Stages();
    run.progress = sink.Positions();
    run.totalTime = session.m_totalSeconds;
    run.success = sink.Succeeded();
}

}  // namespace

DeviceRun ProgramUnit(const UnitSetup& setup, int unit, const std::string& instance,
                      ProgressView& view, ReportTrace* trace) {
    DeviceRun run;
    run.unit = unit + 1;
    run.instance = instance;
    run.begun = true;
    UnitLink unitLink(setup, trace);
    HidLink& link = unitLink.Get();
    // The slots may have changed since the search (another unit went back to user mode).
    link.SetExpectedReportSize(g_targetChips[setup.row].reportSize);
    link.FindHidDevice(setup.job.Device().vid, setup.job.Device().pid);
    run.slot = SlotOfInstance(link, instance);
    if (run.slot < 0) {
        run.note = "device " + instance + " is gone";
        return run;
    }
    std::vector<uint8_t> image(setup.state.image.data(),
                               setup.state.image.data() + ImageBuffer::size());
    UnitRecorder recorder;
    std::string message;
    if (!recorder.OpenBeside(setup.records, message)) {
        run.note = "Nothing programmed: " + message;
        run.recordMissing = true;
        return run;
    }
    if (setup.counter) {
        recorder.UseCounter(*setup.counter);
    }
    UnitFacts facts;
    facts.port = instance;
    PoolSerial serial(setup.pool);
    if (!serial.Take(image, facts.serial, run.note)) {
        return run;
    }
    if (!recorder.BeforeUnit(facts, image, message)) {
        run.note = message;
        run.recordMissing = true;
        return run;
    }
    run.serial = facts.serial;

    CliSink sink(VerbosityOf(setup.options), setup.options.yes, view);
    IspSession session;
    session.SetLink(&link);
    session.SetSink(&sink);
    if (setup.simulated != nullptr) {
        // The chip maker's boot page is chip data we do not ship; a simulated chip takes the
        // synthetic test page instead.
        session.SetBootPageSource(TestBootPageSource());
    }
    if (trace != nullptr) {
        trace->Start();
    }
    SessionParams params = setup.job.MakeParams(setup.mask, run.slot);
    params.image = image.data();
    params.followBootLoaderMs = static_cast<int32_t>(setup.options.waitBootLoader * 1000.0);
    const auto started = std::chrono::steady_clock::now();
    RunSession(session, params);
    facts.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    KeepSessionOutcome(sink, session, run);
    run.stopped = link.StopRequested();
    serial.Settle(run.success);

    facts.passed = run.success;
    facts.log = run.log;
    facts.bootLoaderVersion = BootLoaderVersionText(session.m_deviceVersion);
    std::string recordNote;
    run.recordMissing = !recorder.AfterUnit(facts, recordNote);
    run.note = recordNote;
    return run;
}

}  // namespace dorvel::cli
