#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "cli/cli_common.h"
#include "cli/unit_recorder.h"
#ifdef DORVEL_WITH_POSTGRES
#include "records/postgres_store.h"
#endif
#include "records/sha256.h"

namespace dorvel::cli {
namespace {

std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name;
}

std::string FileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

void PrepareRecords() {
    std::signal(SIGXFSZ, SIG_IGN);
#ifdef DORVEL_WITH_POSTGRES
    SetPostgresOpener(&OpenPostgresStore);
#endif
}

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

void AddRecordOptions(CLI::App& command, RecordOptions& options) {
    command.add_flag("--no-record", options.off, "Keep no production record");
    command.add_option("--db", options.db,
                       "Records database: a SQLite file, or postgresql://... for a whole line");
    command.add_option("--local", options.local,
                       "The station's own records file (default $XDG_STATE_HOME/dorvel-isp/"
                       "production.db)");
    command.add_option("--station", options.station, "Station name in the records (host name)");
}

std::string DefaultRecordsPath() {
    std::string state;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/') {
        state = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') {
            const passwd* user = getpwuid(getuid());
            home = user != nullptr ? user->pw_dir : "/";
        }
        std::string base = home;
        while (!base.empty() && base.back() == '/') {
            base.pop_back();
        }
        state = base + "/.local/state";
    }
    const std::string folder = state + "/dorvel-isp";
    // Each level may exist already; a failure shows when the file is opened.
    for (size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        mkdir(folder.substr(0, slash).c_str(), 0700);
    }
    mkdir(folder.c_str(), 0700);
    return folder + "/production.db";
}

std::string LocalRecordsPath(const RecordOptions& options) {
    return options.local.empty() ? DefaultRecordsPath() : options.local;
}

bool UnitRecorder::Open(const RecordOptions& options, const std::string& chip,
                        const std::string& firmware, uint16_t wordSum, std::string& error) {
    if (options.off) {
        return true;
    }
    PrepareRecords();
    m_options = options;
    m_base.station = options.station.empty() ? HostName() : options.station;
    m_base.chip = chip;
    m_base.firmware = FileName(firmware);
    m_base.wordSum = wordSum;
    const ConfigResult hashed = Sha256OfFile(firmware, m_base.firmwareSha256);
    if (!hashed) {
        error = hashed.message();
        return false;
    }
    const std::string location = options.db.empty() ? LocalRecordsPath(options) : options.db;
    m_store = OpenRecordStore(location, error);
    return m_store != nullptr;
}

UnitRecord UnitRecorder::MakeRecord(const UnitFacts& facts) const {
    UnitRecord record = m_base;
    record.port = facts.port;
    record.serial = facts.serial;
    return record;
}

bool UnitRecorder::BeforeUnit(UnitFacts& facts, std::span<uint8_t> image, std::string& error) {
    if (!m_store) {
        return true;
    }
    ConfigResult ready = ConfigResult::Ok();
    if (m_counter) {
        ready = m_store->TakeSerial(*m_counter, facts.serial);
        // A shared database that was lost is tried once more before the unit is given up.
        if (!ready && m_store->Check()) {
            ready = m_store->TakeSerial(*m_counter, facts.serial);
        }
        if (!ready) {
            error = "not programmed: no serial can be taken. " + ready.message();
            return false;
        }
        WriteSerial(*m_counter, *ParseSerial(facts.serial), image);
    }
    m_current = MakeRecord(facts);
    m_current.timeUtc = UtcNowText();
    m_current.key = NewRecordKey(m_current.station, m_current.timeUtc);
    if (m_counter) {
        m_current.counterKey = CounterKeyOf(*m_counter);
    }
    if (m_current.serial.empty()) {
        ready = m_store->Check();
    } else {
        m_current.result = kResultStarted;
        ready = m_store->Write(m_current);
        if (!ready && !m_counter && m_store->Check()) {
            ready = m_store->Write(m_current);
        }
    }
    if (!ready) {
        if (m_counter) {
            // Given back, so the next unit takes it; if even that fails it stays taken, unused.
            static_cast<void>(m_store->FinishSerial(*m_counter, facts.serial, false));
        }
        error = "not programmed: no record can be kept. " + ready.message();
        return false;
    }
    return true;
}

bool UnitRecorder::KeepLocally(const UnitRecord& record, const std::string& why,
                               std::string& message) {
    std::string error;
    if (!m_local) {
        m_local = SqliteStore::Open(LocalRecordsPath(m_options), error);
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

bool UnitRecorder::AfterUnit(const UnitFacts& facts, std::string& message) {
    if (!m_store) {
        return true;
    }
    UnitRecord record = m_current;
    record.result = facts.passed ? kResultPassed : kResultFailed;
    record.failingLine = facts.passed ? std::string() : FirstFailingLine(facts.log, facts.note);
    record.bootLoaderVersion = facts.bootLoaderVersion;
    record.durationSeconds = facts.seconds;
    const ConfigResult written = m_store->Write(record);
    // The record settles its serial in the same transaction: used, or given back to be taken next.
    if (written) {
        return true;
    }
    // A line's database lost in the middle of a session: the station's own file keeps the record.
    if (IsPostgresLocation(m_options.db)) {
        return KeepLocally(record, written.message(), message);
    }
    message = "the record was lost: " + written.message();
    return false;
}

}  // namespace dorvel::cli
