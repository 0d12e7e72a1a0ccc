#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hid/hid_backend.h"
#include "hid/hid_link.h"
#include "hid/report_trace.h"
#include "image/image_load_host.h"
#include "isp/isp_session.h"
#include "isp/session_params.h"
#include "isp/session_sink.h"
#include "records/serial_counter.h"
#include "records/station_recorder.h"
#include "workflow/serial_pool.h"
#include "workflow/start_job.h"
#include "workflow/unit_gang.h"

namespace dorvel {

// Runs one session; the session engine unless a test puts its own in.
using SessionRunner = std::function<void(IspSession&, const SessionParams&)>;

// The steps of one unit, in order. Settling runs on every path: it is the one way out.
enum class UnitStep {
    kLocating,        // finding the unit again on its USB port
    kOpeningRecords,  // a connection of its own to the run's records
    kReserving,       // its serial, durably, before the unit is touched
    kRecordingStart,  // the "started" record (or the records' check)
    kProgramming,     // the session
    kKeepingRecord,   // the unit's result
    kSettling,        // the serial used, spent or given back
    kDone,
};

// Why a unit did not pass. A lost record is not among these: a unit that passed stays passed,
// and UnitOutcome::recordLost says that its record was kept nowhere.
enum class UnitFailure {
    kNone,
    kDeviceGone,      // not found on its port any more: nothing programmed
    kRecordsRefused,  // no record could be kept for it: nothing programmed
    kSerialRefused,   // no serial could be reserved for it: nothing programmed
    kSessionFailed,   // its session failed
    kStopped,         // its session was stopped before its end
};

// What became of one unit.
struct UnitOutcome {
    int slot = -1;
    bool programmed = false;  // its session ran
    bool passed = false;
    UnitFailure failure = UnitFailure::kNone;
    UnitStep failedAt = UnitStep::kDone;
    std::string serial;      // the value written into its image, if any
    std::string serialFate;  // kSerialUsed, kSerialSpent or kSerialReturned with a serial
    std::string note;        // a failure outside the session, or where its record waits
    bool recordLost = false;
    std::vector<std::string> log;  // the session's log lines
    double seconds = 0.0;          // from the reservation to the result
    std::string bootLoaderVersion;
};

// What every unit of a run shares. Only read while units run; the pool, the stop group and the
// records are safe from every unit's thread.
struct UnitPlan {
    UnitPlan(const StartJob& startJob, const ImageLoadState& loaded, StopGroup& stopGroup)
        : job(startJob), load(loaded), stops(stopGroup) {}

    const StartJob& job;
    const ImageLoadState& load;  // the image every unit gets a copy of
    StopGroup& stops;
    uint32_t mask = 0;                     // the units chosen, as the device list keeps them
    HidBackend* backend = nullptr;         // null: the system's
    Waiter* waiter = nullptr;              // null: real waits
    IniSerialPool* pool = nullptr;         // the companion INI's serials, or its high-water mark
    std::optional<SerialCounter> counter;  // the records database hands out the serials
    const StationRecorder* records = nullptr;  // opened for the run; null keeps none
    int32_t followBootLoaderMs = 0;
    bool simulated = false;         // a simulated chip takes the synthetic boot page
    bool checkDataEnabled = false;  // the package's check data, for the sessions
    int32_t checkDataValue = 0;
};

// One unit, from finding it on its port to settling its serial. Owns its link, session, image
// copy, serial and records connection; borrows the sink, the backend and the plan.
//
// Prepare, Program and Finish may run on different threads, one after the other (the window
// prepares and finishes on its own thread and programs on a worker); Run does all three.
class UnitRun {
public:
    UnitRun(const UnitPlan& plan, std::string instance, ReportTrace* trace = nullptr);
    ~UnitRun();
    UnitRun(const UnitRun&) = delete;
    UnitRun& operator=(const UnitRun&) = delete;

    // Locating, opening the records, reserving the serial, recording the start. False when the
    // unit must not be programmed; the outcome says why, and Finish still ends the unit.
    bool Prepare();
    // The session, on the calling thread; every report goes to `sink` as well.
    void Program(SessionSink& sink, const SessionRunner& runner = {});
    // Keeps the unit's record and settles its serial; the outcome. Once; later calls return it.
    const UnitOutcome& Finish();

    const UnitOutcome& Run(SessionSink& sink, const SessionRunner& runner = {});

    const UnitOutcome& Outcome() const { return m_outcome; }
    const std::string& Instance() const { return m_instance; }
    HidLink& Link() { return *m_link; }
    IspSession& Session() { return m_session; }

private:
    bool Fail(UnitFailure failure, std::string note);
    bool Locate();
    bool OpenRecords();
    bool Reserve();
    bool RecordStart();
    // Whether the serial's bytes may be in the unit's flash after its session.
    bool SerialMayBeInFlash() const;
    const char* FateOf(bool spent) const;
    void Settle(bool spent);
    void KeepRecord();

    const UnitPlan& m_plan;
    std::string m_instance;
    std::unique_ptr<HidLink> m_link;
    IspSession m_session;
    std::vector<uint8_t> m_image;
    StationRecorder m_recorder;
    UnitFacts m_facts;
    SerialTicket m_ticket;
    bool m_settled = true;  // nothing reserved yet
    bool m_finished = false;
    UnitStep m_step = UnitStep::kLocating;
    UnitOutcome m_outcome;
    double m_startedMs = 0.0;
};

}  // namespace dorvel
