/*
 * Carries one unit of a gang from finding its USB port to settling its serial. Prepare chains
 * Locate, OpenRecords, Reserve and RecordStart, and stops at the first that fails. Program runs
 * the session through a sink that keeps the log, and Finish keeps the record and settles the
 * serial only once. Each step sets m_step first, so Fail stamps the step where the unit stopped.
 * m_settled starts true and is cleared only when a serial is actually reserved, so Settle does
 * nothing for a unit that never held one.
 */
#include "workflow/unit_run.h"

#include "image/image_buffer.h"
#include "isp/boot_page.h"
#include "isp/chip_table.h"
#include "isp/session_dispatch.h"
#include "records/unit_record.h"

namespace dorvel {
namespace {

// The front end's sink, with the unit's log lines kept for its record.
class KeepingSink : public SessionSink {
public:
    // Both references must outlive this sink; Program builds it on its own stack and unhooks it
    // from the session before returning.
    explicit KeepingSink(SessionSink& inner, std::vector<std::string>& log)
        : m_inner(inner), m_log(log) {}
    // Each line goes to the unit's own list first and then on to the front end, so the record
    // holds the same lines the window shows.
    void Log(const std::string& text) override {
        m_log.push_back(text);
        m_inner.Log(text);
    }
    void Stage(int code) override { m_inner.Stage(code); }
    void Progress(int position) override { m_inner.Progress(position); }
    bool ConfirmXtal(const std::string& question) override { return m_inner.ConfirmXtal(question); }
    // Only a Result call sets m_passed, so a session that never reports one leaves the unit
    // failed.
    void Result(bool success) override {
        m_passed = success;
        m_inner.Result(success);
    }
    bool Passed() const { return m_passed; }

private:
    SessionSink& m_inner;
    std::vector<std::string>& m_log;
    bool m_passed = false;
};

// Maps a port's instance text to its index in the link's current device table; the first match
// wins, and -1 means no device has it.
int SlotOfInstance(const HidLink& link, const std::string& instance) {
    for (int i = 0; i < link.DeviceCount(); ++i) {
        if (instance == link.Table().devices[i].instanceText) {
            return i;
        }
    }
    return -1;
}

}  // namespace

// Each unit gets a link of its own, built from the plan's backend and waiter; the trace, when
// given, is attached to this link only.
UnitRun::UnitRun(const UnitPlan& plan, std::string instance, ReportTrace* trace)
    : m_plan(plan), m_instance(std::move(instance)), m_link(std::make_unique<HidLink>()) {
    m_link->SetBackend(plan.backend);
    m_link->SetWaiter(plan.waiter);
    m_link->SetTrace(trace);
    m_link->SetSlotCapacity(kHidGangSlotCount);  // finds its unit among all of the gang's
    m_session.SetLink(m_link.get());
    m_session.SetCheckData(plan.checkDataEnabled, plan.checkDataValue);
    if (plan.simulated) {
        // The chip maker's boot page is chip data we do not ship; a simulated chip takes the
        // synthetic test page instead.
        m_session.SetBootPageSource(TestBootPageSource());
    }
    // Registering the link with the plan's stop group lets one stop reach every unit; the
    // destructor removes it again.
    m_plan.stops.Add(*m_link);
    // The port is set before any step runs, so even a unit that cannot be located has it in its
    // facts.
    m_facts.port = m_instance;
}

UnitRun::~UnitRun() {
    // Finish runs before the link leaves the stop group, so a unit its caller never finished still
    // keeps its record and settles its serial.
    Finish();
    m_plan.stops.Remove(*m_link);
}

// Always returns false, so a step can return Fail(...) directly; failedAt takes the step the
// caller set last.
bool UnitRun::Fail(UnitFailure failure, std::string note) {
    m_outcome.failure = failure;
    m_outcome.failedAt = m_step;
    m_outcome.note = std::move(note);
    return false;
}

bool UnitRun::Prepare() {
    m_startedMs = m_link->GetWaiter().NowMs();
    // The && chain stops at the first false step, so no later step runs for a refused unit and the
    // outcome names the first failure.
    return Locate() && OpenRecords() && Reserve() && RecordStart();
}

bool UnitRun::Locate() {
    m_step = UnitStep::kLocating;
    // The slots may have changed since the search (another unit went back to user mode).
    m_link->SetExpectedReportSize(g_targetChips[m_plan.job.ChipRow()].reportSize);
    // A fresh search rebuilds the link's device table, so the slot is looked up again by instance
    // rather than taken from the earlier search.
    m_link->FindHidDevice(m_plan.job.Device().vid, m_plan.job.Device().pid);
    m_outcome.slot = SlotOfInstance(*m_link, m_instance);
    if (m_outcome.slot < 0) {
        return Fail(UnitFailure::kDeviceGone, "device " + m_instance + " is gone");
    }
    return true;
}

bool UnitRun::OpenRecords() {
    m_step = UnitStep::kOpeningRecords;
    std::string error;
    // With no records in the plan this step passes and opens no connection.
    if (m_plan.records != nullptr && !m_recorder.OpenBeside(*m_plan.records, error)) {
        return Fail(UnitFailure::kRecordsRefused, "Nothing programmed: " + error);
    }
    if (m_plan.counter) {
        m_recorder.UseCounter(*m_plan.counter);
    }
    return true;
}

bool UnitRun::Reserve() {
    m_step = UnitStep::kReserving;
    const uint8_t* loaded = m_plan.load.image.data();
    // The image is copied at the full buffer size, so the serial written below changes only this
    // unit's copy and not the shared load.
    m_image.assign(loaded, loaded + ImageBuffer::size());
    std::string error;
    // Serials come from the database counter when the recorder holds one, and otherwise from the
    // INI pool; with neither, no serial is taken and m_settled stays true.
    if (m_recorder.HoldsCounter()) {
        if (!m_recorder.TakeSerial(m_facts, error)) {
            return Fail(UnitFailure::kSerialRefused, error);
        }
        // A serial that does not parse is taken as 0.
        const uint64_t value = ParseSerial(m_facts.serial).value_or(0);
        if (m_plan.pool != nullptr) {
            // The pool's rolling counter is raised to the database's value; if that is refused,
            // the serial goes back to the database before anything is programmed.
            const ConfigResult raised = m_plan.pool->RaiseTo(value);
            if (!raised) {
                m_recorder.GiveBackSerial(m_facts);
                m_facts.serial.clear();
                return Fail(UnitFailure::kSerialRefused,
                            "not programmed: the station's rolling counter could not be moved "
                            "past the serial the database gave: " +
                                raised.message());
            }
        }
        WriteSerial(*m_plan.counter, value, m_image);
        // From here a serial is reserved, so Settle has work to do.
        m_settled = false;
    } else if (m_plan.pool != nullptr) {
        const ConfigResult taken = m_plan.pool->Take(m_ticket);
        if (!taken) {
            return Fail(UnitFailure::kSerialRefused,
                        "not programmed: the rolling code could not be taken: " + taken.message());
        }
        m_plan.pool->Write(m_ticket, m_image);
        m_facts.serial = m_ticket.text;
        // A ticket without a serial leaves nothing to settle.
        m_settled = !m_ticket.has;
    }
    m_outcome.serial = m_facts.serial;
    return true;
}

bool UnitRun::RecordStart() {
    m_step = UnitStep::kRecordingStart;
    std::string error;
    if (!m_recorder.RecordStart(m_facts, error)) {
        // Settle runs while programmed is still false, so a counter serial is given back and a
        // pool ticket is settled as unused.
        Settle(false);
        return Fail(UnitFailure::kRecordsRefused, error);
    }
    return true;
}

void UnitRun::Program(SessionSink& sink, const SessionRunner& runner) {
    m_step = UnitStep::kProgramming;
    SessionParams params = m_plan.job.MakeParams(m_plan.mask, m_outcome.slot);
    params.image = m_image.data();
    params.followBootLoaderMs = m_plan.followBootLoaderMs;
    // The keeping sink lives only for this call, so the session's sink is cleared below before it
    // goes out of scope.
    KeepingSink keeping(sink, m_outcome.log);
    m_session.SetSink(&keeping);
    if (ReportTrace* trace = m_link->GetTrace(); trace != nullptr) {
        trace->Start();
    }
    // Set before the session starts, so Finish treats any session that began as one whose serial
    // may have reached flash.
    m_outcome.programmed = true;
    if (runner) {
        runner(m_session, params);
    } else {
        RunSession(m_session, params);
    }
    m_session.SetSink(nullptr);
    m_outcome.passed = keeping.Passed();
    m_outcome.bootLoaderVersion = BootLoaderVersionText(m_session.m_deviceVersion);
    if (!m_outcome.passed) {
        // A stop request on the link tells a stopped session from a failed one; the note stays
        // empty because the log holds the reason.
        Fail(m_link->StopRequested() ? UnitFailure::kStopped : UnitFailure::kSessionFailed, {});
    }
}

// Only a reserved serial and a session that ran can leave bytes in flash; for example, a counter
// at offset 0x100 with width 4 asks MayHaveSent(0x100, 0x104).
bool UnitRun::SerialMayBeInFlash() const {
    if (m_facts.serial.empty() || !m_outcome.programmed) {
        return false;
    }
    if (m_plan.counter) {
        return m_session.MayHaveSent(m_plan.counter->offset,
                                     m_plan.counter->offset + m_plan.counter->width);
    }
    // With no counter, a non-empty serial can only have come from the pool, so its field is taken
    // from there.
    const RollingField field = m_plan.pool->Field();
    return m_session.MayHaveSent(field.offset, field.offset + field.length);
}

const char* UnitRun::FateOf(bool spent) const {
    // A passed unit used its serial; otherwise spent means it may be in flash, and returned means
    // it went back unused.
    return m_outcome.passed ? kSerialUsed : spent ? kSerialSpent : kSerialReturned;
}

void UnitRun::Settle(bool spent) {
    // Runs once: later calls, and units with nothing reserved, stop here.
    if (m_settled) {
        return;
    }
    m_settled = true;
    m_outcome.serialFate = FateOf(spent);
    if (m_recorder.HoldsCounter()) {
        // A unit that reached its session has its serial settled by its record, in one
        // transaction; before that the value simply goes back.
        if (!m_outcome.programmed) {
            m_recorder.GiveBackSerial(m_facts);
        }
    } else if (m_plan.pool != nullptr) {
        // The pool is told the ticket was consumed when the unit passed or its serial may be in
        // flash.
        m_plan.pool->Settle(m_ticket, m_outcome.passed || spent);
    }
}

void UnitRun::KeepRecord() {
    m_step = UnitStep::kKeepingRecord;
    m_facts.passed = m_outcome.passed;
    m_facts.log = m_outcome.log;
    m_facts.note = m_outcome.note;
    m_facts.bootLoaderVersion = m_outcome.bootLoaderVersion;
    m_facts.seconds = m_outcome.seconds;
    m_facts.serialFate = m_outcome.serialFate;
    std::string message;
    // A record that cannot be kept only marks recordLost and leaves passed as it is; any message,
    // such as where the record waits, is appended to the note.
    if (!m_recorder.AfterUnit(m_facts, message)) {
        m_outcome.recordLost = true;
    }
    if (!message.empty()) {
        m_outcome.note = m_outcome.note.empty() ? message : m_outcome.note + "; " + message;
    }
}

const UnitOutcome& UnitRun::Finish() {
    if (m_finished) {
        return m_outcome;
    }
    m_finished = true;
    if (m_outcome.programmed) {
        // Counts from Prepare's start to now in seconds: 12500 ms elapsed gives 12.5.
        m_outcome.seconds = (m_link->GetWaiter().NowMs() - m_startedMs) / 1000.0;
        // The fate is decided first: the record says it, and with a database settles it.
        const bool spent = SerialMayBeInFlash();
        if (!m_settled) {
            // A unit already settled, such as one refused at RecordStart, keeps the fate set then.
            m_outcome.serialFate = FateOf(spent);
        }
        KeepRecord();
        m_step = UnitStep::kSettling;
        Settle(spent);
    } else {
        m_step = UnitStep::kSettling;
        Settle(false);
    }
    m_step = UnitStep::kDone;
    return m_outcome;
}

const UnitOutcome& UnitRun::Run(SessionSink& sink, const SessionRunner& runner) {
    if (Prepare()) {
        // Program runs only for a prepared unit, while Finish runs on every path.
        Program(sink, runner);
    }
    return Finish();
}

}  // namespace dorvel
