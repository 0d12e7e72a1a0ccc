// One unit through the station engine, at every point where it can fail, with its serial from
// the companion INI, a SQLite file or a PostgreSQL server: what the unit's result is, what became
// of its serial, what its record says, and which serial the next unit gets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "config/ini_file.h"
#include "hid/hid_backend.h"
#include "hid/recording_waiter.h"
#include "image/image_buffer.h"
#include "image/user_prompts.h"
#include "isp/chip_table.h"
#include "isp/session_dispatch.h"
#include "isp/session_sink.h"
#include "isp/session_util.h"
#include "pg_server.h"
#include "records/postgres_store.h"
#include "records/record_store.h"
#include "records/station_recorder.h"
#include "rolling/rolling_code.h"
#include "sim/sim_backend.h"
#include "sim/sim_settings.h"
#include "sim/simulated_bench.h"
#include "workflow/unit_run.h"

namespace dorvel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChip = "KR32M3x";

enum class Source { kIni, kSqlite, kPostgres };

const char* NameOf(Source source) {
    switch (source) {
        case Source::kIni:
            return "Ini";
        case Source::kSqlite:
            return "Sqlite";
        case Source::kPostgres:
            return "Postgres";
    }
    return "";
}

// What happens to the unit, besides the simulator's own faults.
enum class Break {
    kNothing,
    kIniUnwritable,     // the INI cannot be written any more once the run has read it
    kStopWhileErasing,  // the operator stops the session before any block is sent
    kStopAfterField,    // ... once the block carrying the serial has been sent
    kDatabaseLost,      // the line's database goes away during the session
    kNowhereToKeep,     // ... and the station's own file cannot take the record either
};

struct UnitCase {
    const char* name;
    const char* simulate;  // the simulator's settings
    Break brk;
    UnitFailure failure;
    const char* fate;    // the serial's fate; "" when the unit got none
    const char* record;  // the unit's record result; "" when it has none
    bool recordLost;
    bool nextTakesSameSerial;  // the value went back: the next unit gets it
};

const UnitCase kCases[] = {
    {"Passes", "", Break::kNothing, UnitFailure::kNone, kSerialUsed, kResultPassed, false, false},
    {"RefusedBeforeAnyBlock", "refuse=0x05", Break::kNothing, UnitFailure::kSessionFailed,
     kSerialReturned, kResultFailed, false, true},
    {"FailsBeforeTheSerialsBlock", "fail-send=block@2", Break::kNothing,
     UnitFailure::kSessionFailed, kSerialReturned, kResultFailed, false, true},
    {"FailsAfterTheSerialsBlock", "fail-send=block@1000", Break::kNothing,
     UnitFailure::kSessionFailed, kSerialSpent, kResultFailed, false, false},
    {"UnpluggedAfterTheSerialsBlock", "unplug=block@1000", Break::kNothing,
     UnitFailure::kSessionFailed, kSerialSpent, kResultFailed, false, false},
    {"SerialCannotBeReserved", "", Break::kIniUnwritable, UnitFailure::kSerialRefused, "", "",
     false, true},
    {"StoppedWhileErasing", "", Break::kStopWhileErasing, UnitFailure::kStopped, kSerialReturned,
     kResultFailed, false, true},
    {"StoppedAfterTheSerialsBlock", "", Break::kStopAfterField, UnitFailure::kStopped, kSerialSpent,
     kResultFailed, false, false},
};

// A line's database that goes away: its PostgreSQL server stopped during the session.
const UnitCase kLineCases[] = {
    // The station's own file keeps the record until it is sent; the serial stays taken meanwhile.
    {"DatabaseLostDuringTheSession", "", Break::kDatabaseLost, UnitFailure::kNone, kSerialUsed,
     kResultPassed, false, false},
    // The record says no more than that the unit was started: no lie told.
    {"RecordKeptNowhere", "", Break::kNowhereToKeep, UnitFailure::kNone, kSerialUsed,
     kResultStarted, true, false},
};

class NoPrompts : public UserPrompts {
public:
    void ShowMessage(const std::string&, const std::string&, PromptIcon) override {}
    bool AskYesNo(const std::string&, const std::string&, PromptIcon) override { return false; }
    std::optional<std::string> OpenFile(const std::string&, const std::string&) override {
        return std::nullopt;
    }
};

// Keeps nothing; stops the unit's session at the break's moment.
class StoppingSink : public SessionSink {
public:
    StoppingSink(Break brk, HidLink& link) : m_break(brk), m_link(link) {}
    void Log(const std::string&) override {}
    void Stage(int code) override {
        m_stage = code;
        if (m_break == Break::kStopWhileErasing && code == 0) {
            m_link.Stop().Request();
        }
    }
    void Progress(int position) override {
        // While programming, progress counts blocks: half way, the serial's block (0x3000) is long
        // sent.
        if (m_break == Break::kStopAfterField && m_stage == 1 && position >= 50) {
            m_link.Stop().Request();
        }
    }
    bool ConfirmXtal(const std::string&) override { return false; }
    void Result(bool) override {}

private:
    Break m_break;
    HidLink& m_link;
    int m_stage = -1;
};

test::PgServer* g_server = nullptr;  // one server for the suite, started by its first test

class UnitRunTable : public testing::TestWithParam<std::tuple<UnitCase, Source>> {
protected:
    static void TearDownTestSuite() {
        delete g_server;
        g_server = nullptr;
    }

    void SetUp() override {
        const auto& [c, source] = GetParam();
        m_case = c;
        m_source = source;
        if (m_source == Source::kPostgres) {
            if (const std::string missing = test::PgServer::Missing(); !missing.empty()) {
                GTEST_SKIP() << missing;
            }
            if (g_server == nullptr) {
                g_server = new test::PgServer();
                ASSERT_TRUE(g_server->Start()) << g_server->Error();
            }
        }
        m_dir = fs::temp_directory_path() / ("dorvel-unit-run-" + std::to_string(::getpid()) + "-" +
                                             m_case.name + NameOf(source));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // The title names the database's counter: each test has its own.
        m_title = std::string("fw") + m_case.name;
        m_firmware = (m_dir / (m_title + ".bin")).string();
        std::ofstream(m_firmware) << "firmware";
        m_ini = (m_dir / (m_title + ".INI")).string();
        std::ofstream(m_ini, std::ios::binary)
            << "[Rolling Code]\r\nAddress=0x3000\r\nWord_Length=1\r\nCount=00000100\r\nStep=1\r\n";
        m_row = FindChipRow(kChip);
        m_load.chipName = kChip;
        m_load.chipIndex = m_row;
        m_load.iniPath = m_ini;
        m_load.loadedPath = m_firmware;
        m_load.image.Fill(FillValueForRow(m_row));
    }

    void TearDown() override {
        if (!m_dir.empty()) {
            fs::remove_all(m_dir);
        }
    }

    std::string Database() const {
        switch (m_source) {
            case Source::kIni:
                return {};
            case Source::kSqlite:
                return (m_dir / "line.db").string();
            case Source::kPostgres:
                return g_server->Uri();
        }
        return {};
    }

    // One unit on a fresh bench with the given simulator settings and break; its outcome.
    UnitOutcome Program(const std::string& simulate, Break brk) {
        const sim::SimSettingsResult settings = sim::ParseSimSettings(simulate);
        EXPECT_TRUE(settings.Ok()) << settings.error;
        sim::SimulatedBench bench(m_backend, m_row, m_load.image.data(), ImageBuffer::size(),
                                  settings.settings);
        NoPrompts prompts;
        StartRequest request;
        request.chipName = kChip;
        request.password = "47018253";
        request.rolling = true;
        HidLink discovery(m_backend);
        StartJob job(request, m_load, prompts, discovery);
        EXPECT_TRUE(job.CheckPassword());
        EXPECT_TRUE(job.FindDevice());

        StationRecorder records;
        records.UsePostgres(&OpenPostgresStore);
        std::string error;
        const std::string local = (m_dir / "station.db").string();
        EXPECT_TRUE(records.Open({Database(), local, m_title}, kChip, m_firmware, {}, 0, error))
            << error;
        StopGroup stops;
        RecordingWaiter waiter;
        UnitPlan plan(job, m_load, stops);
        plan.backend = &m_backend;
        plan.waiter = &waiter;
        plan.records = &records;
        plan.simulated = true;
        IniSerialPool pool(m_ini, m_row, ImageBuffer::size());
        plan.pool = &pool;
        if (m_source != Source::kIni) {
            SerialCounter counter;
            EXPECT_TRUE(SerialCounterFor(m_firmware, m_ini, m_row, counter, error)) << error;
            plan.counter = counter;
        }
        if (brk == Break::kIniUnwritable) {
            EXPECT_TRUE(pool.RaiseTo(0));  // the run has read the file
            MakeUnwritable(m_ini);
        }
        UnitRun unit(plan, "sim-1.1:1.0");
        StoppingSink sink(brk, unit.Link());
        const SessionRunner runner = [&](IspSession& session, const SessionParams& params) {
            RunSession(session, params);
            if (brk == Break::kDatabaseLost || brk == Break::kNowhereToKeep) {
                EXPECT_TRUE(g_server->Stop()) << g_server->Error();
                if (brk == Break::kNowhereToKeep) {
                    MakeUnwritable(local);
                }
            }
        };
        UnitOutcome outcome =
            unit.Prepare() ? (unit.Program(sink, runner), unit.Finish()) : unit.Finish();
        std::vector<std::string> unused;
        EXPECT_TRUE(pool.Close(unused));
        if (brk == Break::kIniUnwritable) {
            Restore(m_ini);
        }
        if (brk == Break::kDatabaseLost || brk == Break::kNowhereToKeep) {
            EXPECT_TRUE(g_server->Restart()) << g_server->Error();
            if (brk == Break::kNowhereToKeep) {
                Restore(local);
            }
        }
        return outcome;
    }

    // A file that stays readable where it was read (a copy aside) but can no longer be replaced:
    // a folder now stands in its place.
    void MakeUnwritable(const std::string& path) {
        if (fs::exists(path)) {
            fs::rename(path, path + ".aside");
        }
        fs::create_directory(path);
    }
    void Restore(const std::string& path) {
        fs::remove_all(path);
        if (fs::exists(path + ".aside")) {
            fs::rename(path + ".aside", path);
        }
    }

    // The records of this test: the database's, each replaced by the station's own copy where
    // the station's file keeps one (waiting to be sent).
    std::vector<UnitRecord> Records() {
        RecordFilter filter;
        filter.station = m_title;
        std::vector<UnitRecord> records;
        for (const std::string& place : {Database(), (m_dir / "station.db").string()}) {
            if (place.empty()) {
                continue;
            }
            std::string error;
            std::unique_ptr<RecordStore> store = OpenRecordStore(place, error, &OpenPostgresStore);
            std::vector<UnitRecord> found;
            EXPECT_TRUE(store != nullptr && store->Query(filter, found)) << error;
            for (UnitRecord& record : found) {
                auto same = std::find_if(records.begin(), records.end(),
                                         [&](const UnitRecord& r) { return r.key == record.key; });
                if (same != records.end()) {
                    *same = record;
                } else {
                    records.push_back(record);
                }
            }
        }
        return records;
    }

    UnitCase m_case{};
    Source m_source = Source::kIni;
    fs::path m_dir;
    std::string m_title;
    std::string m_firmware;
    std::string m_ini;
    int m_row = 0;
    ImageLoadState m_load;
    sim::SimBackend m_backend;
};

TEST_P(UnitRunTable, ResultSerialAndRecordAgree) {
    const UnitOutcome first = Program(m_case.simulate, m_case.brk);
    EXPECT_EQ(first.failure, m_case.failure) << first.note;
    // Where it failed: a serial or record refused before the unit was touched, a session after.
    const UnitStep failedAt = m_case.failure == UnitFailure::kNone ? UnitStep::kDone
                              : m_case.failure == UnitFailure::kSerialRefused
                                  ? UnitStep::kReserving
                                  : UnitStep::kProgramming;
    EXPECT_EQ(first.failedAt, failedAt) << first.note;
    EXPECT_EQ(first.passed, m_case.failure == UnitFailure::kNone) << first.note;
    EXPECT_EQ(first.serialFate, m_case.fate) << first.note;
    EXPECT_EQ(first.recordLost, m_case.recordLost) << first.note;
    const bool programmed = m_case.failure != UnitFailure::kSerialRefused;
    EXPECT_EQ(first.programmed, programmed);
    // A unit that was refused before its session is never given a made-up value.
    EXPECT_EQ(first.serial.empty(), !programmed) << first.serial;
    if (programmed) {
        EXPECT_EQ(first.serial, "00000100");
    }

    std::vector<UnitRecord> records = Records();
    if (*m_case.record == '\0') {
        EXPECT_TRUE(records.empty()) << records.size() << " records";
    } else {
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].result, m_case.record);
        EXPECT_EQ(records[0].serial, "00000100");
        if (records[0].result != kResultStarted) {
            EXPECT_EQ(records[0].serialFate, m_case.fate);
        }
    }

    // The next unit: the value comes round again only when no unit can hold it.
    const UnitOutcome next = Program("", Break::kNothing);
    ASSERT_TRUE(next.passed) << next.note;
    EXPECT_EQ(next.serial, m_case.nextTakesSameSerial ? "00000100" : "00000101");
    // The INI stays past every value a unit may hold, whoever handed it out.
    const uint64_t count =
        std::stoull(IniFile::Load(m_ini).GetString("Rolling Code", "Count"), nullptr, 16);
    EXPECT_GT(count, std::stoull(next.serial, nullptr, 16));
}

std::string CaseName(const testing::TestParamInfo<std::tuple<UnitCase, Source>>& param) {
    return std::string(std::get<0>(param.param).name) + NameOf(std::get<1>(param.param));
}

INSTANTIATE_TEST_SUITE_P(Points, UnitRunTable,
                         testing::Combine(testing::ValuesIn(kCases),
                                          testing::Values(Source::kIni, Source::kSqlite,
                                                          Source::kPostgres)),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Line, UnitRunTable,
                         testing::Combine(testing::ValuesIn(kLineCases),
                                          testing::Values(Source::kPostgres)),
                         CaseName);

}  // namespace
}  // namespace dorvel
