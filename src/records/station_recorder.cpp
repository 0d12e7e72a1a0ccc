/*
 * Keeps one production record per unit. Open fills m_base with the station and firmware fields,
 * opens the record store and closes this station's records whose process died. Then, for each
 * unit, TakeSerial, RecordStart and AfterUnit run in that order, and GiveBackSerial covers a unit
 * dropped after its serial was taken. RecordStart keeps the record in m_current, and AfterUnit
 * completes a copy of it, so the "started" write and the result write share one key. When a
 * PostgreSQL location refuses the result, the record is written as pending into a SQLite file that
 * is opened only when first needed.
 */
#include "records/station_recorder.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "image/sha256.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "records/process_owner.h"
#include "records/records_folder.h"

namespace dorvel {
namespace {

// Casting through unsigned char keeps bytes above 127 from reaching std::tolower as negative
// values, which it does not accept.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

// The match is a caseless substring, so for {"Erase OK", "Verify FAILED at 0x100"} the second line
// is returned; with no match and an empty note the last log line is returned, and an empty log
// with an empty note gives an empty string.
std::string FirstFailingLine(const std::vector<std::string>& log, const std::string& note) {
    for (const std::string& line : log) {
        if (Lower(line).find("fail") != std::string::npos) {
            return line;
        }
    }
    if (!note.empty()) {
        return note;
    }
    return log.empty() ? std::string() : log.back();
}

std::string DefaultRecordsPath() {
    const std::string folder = DefaultRecordsFolder();
    // A failure shows when the file is opened.
    static_cast<void>(EnsureFolder(folder, 0700));
    return folder + "/production.db";
}

std::string StationRecorder::LocalPath() const {
    return m_places.local.empty() ? DefaultRecordsPath() : m_places.local;
}

bool StationRecorder::Open(const RecordPlaces& places, const std::string& chip,
                           const std::string& firmware, const std::string& sha256, uint16_t wordSum,
                           std::string& error) {
    m_places = places;
    m_base.station = places.station.empty() ? HostName() : places.station;
    m_base.chip = chip;
    // Only the file name is kept in the record, while the full path is still used below to hash
    // the file.
    m_base.firmware = FileNameOf(firmware);
    m_base.wordSum = wordSum;
    m_base.firmwareSha256 = sha256;
    if (sha256.empty()) {
        const ConfigResult hashed = Sha256OfFile(firmware, m_base.firmwareSha256);
        if (!hashed) {
            error = hashed.message();
            return false;
        }
    }
    // An empty db falls back to the station's own file, either the configured local one or the
    // default path.
    const std::string location = places.db.empty() ? LocalPath() : places.db;
    m_store = OpenRecordStore(location, error, m_postgres);
    if (m_store == nullptr) {
        return false;
    }
    // This runs only here, once per Open; OpenBeside skips it so that parallel units do not repeat
    // the scan.
    CloseUnfinished();
    return true;
}

// m_counter is not copied: until this recorder gets its own UseCounter call, its HoldsCounter is
// false. When first has no store, this one has none either, and every per-unit call returns true
// doing nothing.
bool StationRecorder::OpenBeside(const StationRecorder& first, std::string& error) {
    if (!first.m_store) {
        return true;
    }
    m_places = first.m_places;
    m_base = first.m_base;
    m_postgres = first.m_postgres;
    m_store = OpenRecordStore(first.m_places.db.empty() ? first.LocalPath() : first.m_places.db,
                              error, m_postgres);
    return m_store != nullptr;
}

void StationRecorder::CloseUnfinished() {
    RecordFilter filter;
    filter.station = m_base.station;
    filter.result = kResultStarted;
    std::vector<UnitRecord> started;
    if (!m_store->Query(filter, started)) {
        return;  // the next run tries again; a unit's own record does not depend on this
    }
    for (UnitRecord& record : started) {
        // Records whose owner OwnerIsGone does not report as gone are left as they are, still
        // "started".
        if (!OwnerIsGone(record.owner)) {
            continue;
        }
        record.result = kResultFailed;
        record.failingLine = kStationStoppedNote;
        record.serialFate = record.serial.empty() ? std::string() : kSerialSpent;
        // The serial may be in the unit already: without its counter the record settles nothing,
        // so the value stays taken and is never given to another unit (a gap, never a repeat).
        record.counterKey.clear();
        if (!m_store->Write(record)) {
            return;  // left "started" for the next run to close
        }
    }
}

UnitRecord StationRecorder::MakeRecord(const UnitFacts& facts) const {
    UnitRecord record = m_base;
    record.port = facts.port;
    record.serial = facts.serial;
    return record;
}

// With no store or no counter, the serial in facts is left as the caller set it.
bool StationRecorder::TakeSerial(UnitFacts& facts, std::string& error) {
    if (!HoldsCounter()) {
        return true;
    }
    ConfigResult taken = m_store->TakeSerial(*m_counter, facts.serial);
    // A shared database that was lost is tried once more before the unit is given up.
    if (!taken && m_store->Check()) {
        taken = m_store->TakeSerial(*m_counter, facts.serial);
    }
    if (!taken) {
        // Cleared so that a failed take leaves no partial value that a caller could program.
        facts.serial.clear();
        error = "not programmed: no serial can be taken. " + taken.message();
        return false;
    }
    return true;
}

void StationRecorder::GiveBackSerial(const UnitFacts& facts) {
    if (HoldsCounter() && !facts.serial.empty()) {
        // The result is dropped: when giving back fails the value stays taken, which the header
        // accepts as a gap.
        static_cast<void>(m_store->FinishSerial(*m_counter, facts.serial, false));
    }
}

bool StationRecorder::RecordStart(const UnitFacts& facts, std::string& error) {
    if (!m_store) {
        return true;
    }
    m_current = MakeRecord(facts);
    m_current.timeUtc = UtcNowText();
    // The key and owner set here are the ones AfterUnit writes again and CloseUnfinished later
    // reads.
    m_current.key = NewRecordKey(m_current.station, m_current.timeUtc);
    m_current.owner = ThisProcessOwner();
    if (m_counter) {
        m_current.counterKey = CounterKeyOf(*m_counter);
    }
    ConfigResult ready = ConfigResult::Ok();
    // A unit without a serial writes nothing yet; only the store's reachability is checked, and
    // its first row comes from AfterUnit.
    if (m_current.serial.empty()) {
        ready = m_store->Check();
    } else {
        m_current.result = kResultStarted;
        ready = m_store->Write(m_current);
        // As in TakeSerial, the write is tried once more only when Check succeeds.
        if (!ready && m_store->Check()) {
            ready = m_store->Write(m_current);
        }
    }
    if (!ready) {
        error = "not programmed: no record can be kept. " + ready.message();
        return false;
    }
    return true;
}

std::string StationRecorder::Name() const {
    return m_store ? m_store->Name() : std::string();
}

bool StationRecorder::KeepLocally(const UnitRecord& record, const std::string& why,
                                  std::string& message) {
    std::string error;
    // m_local stays open for the rest of the session once opened. When opening fails, Open's error
    // is wrapped in Fail so both paths report through kept.message().
    if (!m_local) {
        m_local = SqliteStore::Open(LocalPath(), error);
    }
    const ConfigResult kept = m_local ? m_local->WritePending(record) : ConfigResult::Fail(error);
    if (!kept) {
        message = "the record was lost: " + why + "; " + kept.message();
        return false;
    }
    message = "the record waits in " + m_local->Name() +
              " (\"dorvel-isp-cli records --sync --db ...\" sends it): " + why;
    return true;
}

bool StationRecorder::AfterUnit(const UnitFacts& facts, std::string& message) {
    if (!m_store) {
        return true;
    }
    // Copying m_current keeps the key, time, owner and counter key of the "started" row, so the
    // result write refers to that same record.
    UnitRecord record = m_current;
    record.result = facts.passed ? kResultPassed : kResultFailed;
    record.failingLine = facts.passed ? std::string() : FirstFailingLine(facts.log, facts.note);
    record.bootLoaderVersion = facts.bootLoaderVersion;
    record.durationSeconds = facts.seconds;
    record.serialFate = record.serial.empty() ? std::string() : facts.serialFate;
    // The record settles its serial in the same transaction: kept, or given back to be taken next.
    return WriteResult(record, message);
}

bool StationRecorder::WriteResult(const UnitRecord& record, std::string& message) {
    const ConfigResult written = m_store->Write(record);
    if (written) {
        return true;
    }
    // A line's database lost in the middle of a session: the station's own file keeps the record.
    if (IsPostgresLocation(m_places.db)) {
        return KeepLocally(record, written.message(), message);
    }
    message = "the record was lost: " + written.message();
    return false;
}

}  // namespace dorvel
