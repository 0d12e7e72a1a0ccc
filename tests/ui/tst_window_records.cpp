// The window's production records: kept only where the desktop configuration names a database,
// one record per Start with the unit's facts, the serial from the database's counter, and no unit
// programmed while its record has nowhere to go.
#include <QCheckBox>
#include <QtTest>
#include <thread>

#include "config/ini_file.h"
#include "gui_test_util.h"
#include "image/sha256.h"
#include "isp/chip_table.h"
#include "records/sqlite_store.h"
#include "ui/controls.h"
#include "window_fixture.h"

namespace dorvel {
namespace {

using test::WaitIdle;
using test::WindowBench;

constexpr const char* kChip = "KR32M3x";
constexpr const char* kPort = "3-2:1.0";

void WriteFile(const std::string& path, const std::string& text) {
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.data(), static_cast<qint64>(text.size()));
}

// A session that logs a failing line first when it fails, as the engine does. The window keeps
// its own copy of the runner: the test changes `success` between Starts.
// With `hold` set it runs until it is asked to stop; with `sent` set it has sent the whole image
// to the unit by then. The serial field's byte of each image it gets goes to `written`.
SessionRunner Session(const std::atomic<bool>* succeed, std::atomic<int>* runs,
                      const std::atomic<bool>* hold, const std::atomic<bool>* sent,
                      std::vector<uint8_t>* written) {
    return [=](IspSession& session, const SessionParams& params) {
        ++*runs;
        written->push_back(params.image[0x1000]);
        if (sent->load()) {
            session.m_sentBegin = 0;
            session.m_sentEnd = kSessionImageSize;
        }
        while (hold->load() && !session.StopRequested()) {
            std::this_thread::yield();
        }
        const bool success = succeed->load() && !session.StopRequested();
        try {
            LogText(session, "Chip Erase OK!!");
            if (!success) {
                LogText(session, "Program Fail at 0x0100");
                LogText(session, "Stopped");
            }
        } catch (...) {
        }
        session.m_sink->Result(success);
    };
}

// A window in file mode with a loaded firmware file and a configuration naming `database`.
struct RecordsBench {
    explicit RecordsBench(const std::string& database) {
        const int row = FindChipRow(kChip);
        bench.backend.Attach(
            test::Interface(0x2E7B, 0x9423, 0x0100, g_targetChips[row].reportSize, kPort));
        bench.services.runSession = Session(&succeed, &runs, &hold, &sent, &written);
        conf = Path("config/dorvel-isp.conf");
        QDir().mkpath(QString::fromStdString(Path("config")));
        if (!database.empty()) {
            WriteFile(conf, "# the line's records\ndatabase=" + database + "\n");
        }
        bench.services.recordsConf = conf;
        firmware = Path("fw.bin");
        WriteFile(firmware, std::string(0x800, '\x5A'));
        ini = Path("fw.INI");
        WriteFile(ini, "[Rolling Code]\nAddress=0x1000\nWord_Length=1\nCount=00000005\nStep=1\n");
    }
    CKR8M631_ISPDlg& Make() {
        CKR8M631_ISPDlg& window = bench.Make();
        window.OnInitDialog();
        window.m_fileChipName = kChip;
        window.m_uiState |= kUiImageLoaded;
        window.m_load.chipName = kChip;
        window.m_load.loadedPath = firmware;
        window.m_load.iniPath = ini;
        window.m_load.image.Fill(0xFF);
        return window;
    }
    std::string Path(const std::string& name) const {
        return (bench.TempPath() + "/").toStdString() + name;
    }
    std::vector<UnitRecord> Records(const std::string& db) const {
        std::string error;
        auto store = SqliteStore::Open(db, error);
        std::vector<UnitRecord> records;
        if (!store || !store->Query({}, records).ok()) {
            records.push_back({});  // an unreadable file shows as a wrong count
        }
        return records;
    }

    WindowBench bench;
    std::atomic<int> runs{0};
    std::atomic<bool> succeed{true};
    std::atomic<bool> hold{false};
    std::atomic<bool> sent{false};
    std::vector<uint8_t> written;
    std::string conf;
    std::string firmware;
    std::string ini;
};

}  // namespace

class WindowRecordsTest : public QObject {
    Q_OBJECT

private slots:
    void aStartWritesTheUnitsRecord_data() {
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("failingLine");
        QTest::newRow("passed") << true << "passed"
                                << "";
        QTest::newRow("failed") << false << "failed"
                                << "Program Fail at 0x0100";
    }
    void aStartWritesTheUnitsRecord() {
        QFETCH(bool, success);
        QFETCH(QString, result);
        QFETCH(QString, failingLine);
        // A relative path is the configuration's folder's.
        RecordsBench r("line.db");
        r.succeed = success;
        CKR8M631_ISPDlg& window = r.Make();
        window.OnStart();
        QVERIFY(WaitIdle(window));
        QCOMPARE(r.runs.load(), 1);
        QCOMPARE(window.RecordsDatabase(), r.Path("config/line.db"));

        const std::vector<UnitRecord> records = r.Records(r.Path("config/line.db"));
        QCOMPARE(records.size(), size_t(1));
        const UnitRecord& record = records[0];
        QCOMPARE(record.station, HostName());
        QCOMPARE(record.port, std::string(kPort));
        QCOMPARE(record.chip, std::string(kChip));
        QCOMPARE(record.firmware, std::string("fw.bin"));
        std::string sha;
        QVERIFY(Sha256OfFile(r.firmware, sha).ok());
        QCOMPARE(record.firmwareSha256, sha);
        QCOMPARE(record.result, result.toStdString());
        QCOMPARE(record.failingLine, failingLine.toStdString());
        QCOMPARE(record.serial, std::string());
        QCOMPARE(record.bootLoaderVersion.size(), size_t(11));
        QVERIFY(record.durationSeconds >= 0.0);
    }

    // The database's counter gives each unit its serial; a failed unit's value is the next one's
    // when the unit cannot hold it; the INI's Count seeded it and stays past every value given.
    void rollingSerialsComeFromTheDatabase() {
        RecordsBench r("line.db");
        CKR8M631_ISPDlg& window = r.Make();
        FindControlAs<QCheckBox>(&window, kIdEnableRolling)->setChecked(true);
        for (const bool success : {true, false, true}) {
            r.succeed = success;
            window.OnStart();
            QVERIFY(WaitIdle(window));
        }
        QCOMPARE(r.runs.load(), 3);
        std::vector<std::string> serials;
        for (const UnitRecord& record : r.Records(r.Path("config/line.db"))) {
            serials.push_back(record.serial + " " + record.result);
        }
        QCOMPARE(serials, (std::vector<std::string>{"00000005 passed", "00000006 failed",
                                                    "00000006 passed"}));
        QCOMPARE(r.written, (std::vector<uint8_t>{0x05, 0x06, 0x06}));
        // The loaded image itself never carries a unit's serial.
        QCOMPARE(window.m_load.image[0x1000], uint8_t(0xFF));
        QCOMPARE(IniFile::Load(r.ini).GetString("Rolling Code", "Count"), std::string("00000007"));
    }

    // A session stopped before its result: the unit is recorded as failed. Its serial goes to no
    // other unit once its field may have reached the unit; before that it goes to the next one.
    void aStoppedSessionKeepsItsSerialOnceSent_data() {
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("nextSerial");
        QTest::addColumn<QString>("fate");
        QTest::newRow("image sent") << true << "00000006"
                                    << "spent";
        QTest::newRow("nothing sent") << false << "00000005"
                                      << "returned";
    }
    void aStoppedSessionKeepsItsSerialOnceSent() {
        QFETCH(bool, sent);
        QFETCH(QString, nextSerial);
        QFETCH(QString, fate);
        RecordsBench r("line.db");
        CKR8M631_ISPDlg& window = r.Make();
        FindControlAs<QCheckBox>(&window, kIdEnableRolling)->setChecked(true);
        r.sent = sent;
        r.hold = true;
        window.OnStart();
        QVERIFY(window.m_bSessionRunning);
        QVERIFY(QTest::qWaitFor([&] { return r.runs.load() == 1; }, 5000));
        window.StopSessionAndWait();
        r.hold = false;
        r.sent = false;
        // The operator closed the window; the next one programs the next unit.
        CKR8M631_ISPDlg& next = r.Make();
        FindControlAs<QCheckBox>(&next, kIdEnableRolling)->setChecked(true);
        next.OnStart();
        QVERIFY(WaitIdle(next));
        QCOMPARE(r.runs.load(), 2);
        std::vector<std::string> serials;
        for (const UnitRecord& record : r.Records(r.Path("config/line.db"))) {
            serials.push_back(record.serial + " " + record.result + " " + record.serialFate);
        }
        QCOMPARE(serials, (std::vector<std::string>{"00000005 failed " + fate.toStdString(),
                                                    nextSerial.toStdString() + " passed used"}));
    }

    // Like the window's other refusals: a box says why, and nothing is programmed.
    void anUnreachableDatabaseProgramsNothing() {
        RecordsBench r("/nonexistent-folder/line.db");
        CKR8M631_ISPDlg& window = r.Make();
        window.OnStart();
        QVERIFY(WaitIdle(window));
        QCOMPARE(r.runs.load(), 0);
        QCOMPARE(r.bench.prompts.shown.size(), size_t(1));
        QCOMPARE(r.bench.prompts.shown[0].caption, std::string("Error"));
        QVERIFY(r.bench.prompts.shown[0].text.rfind("Not programmed: ", 0) == 0);
        QVERIFY(r.bench.prompts.shown[0].text.find("/nonexistent-folder/line.db") !=
                std::string::npos);
        QVERIFY(!window.m_bSessionRunning);
        // Start is ready again for when the database is back.
        QVERIFY((window.m_uiState & kUiImageLoaded) != 0);
    }

    // A Start the records refuse touches no unit, so it uses up no one-time Start: the operator
    // mends the configuration and presses Start again. A mistyped "database=" line is such a
    // refusal, never taken for no records at all.
    void aRefusedStartLeavesTheOneTimeStartReady_data() {
        QTest::addColumn<QString>("confLine");
        QTest::addColumn<QString>("named");  // what the refusal names
        QTest::newRow("database unusable") << "database=/nonexistent-folder/line.db"
                                           << "/nonexistent-folder/line.db";
        QTest::newRow("mistyped database line") << "databse=line.db"
                                                << "databse";
    }
    void aRefusedStartLeavesTheOneTimeStartReady() {
        QFETCH(QString, confLine);
        QFETCH(QString, named);
        RecordsBench r("");
        WriteFile(r.conf, confLine.toStdString() + "\n");
        r.bench.UsePackage(kChip, test::SkinIni("DeviceChangeCheck=1\nProgramOneTime=1\n"
                                                "CloseSetting=3\nCurVersion=0x0109\n"));
        CKR8M631_ISPDlg& window = r.Make();
        QVERIFY(window.m_bPackageMode);
        QWidget* start = FindControl(&window, kIdStart);
        QVERIFY(start->isEnabled());
        window.OnStart();
        QVERIFY(WaitIdle(window));
        QCOMPARE(r.runs.load(), 0);
        QCOMPARE(r.bench.prompts.shown.size(), size_t(1));
        QVERIFY(r.bench.prompts.shown[0].text.rfind("Not programmed: ", 0) == 0);
        QVERIFY(r.bench.prompts.shown[0].text.find(named.toStdString()) != std::string::npos);
        QVERIFY(start->isEnabled());

        WriteFile(r.conf, "database=line.db\n");
        window.OnStart();
        QVERIFY(WaitIdle(window));
        QCOMPARE(r.runs.load(), 1);
        QCOMPARE(r.Records(r.Path("config/line.db")).size(), size_t(1));
        QVERIFY(!start->isEnabled());  // this one programmed a unit
    }

    // An updater in an end user's hands: no configuration line, no records anywhere.
    void noDatabaseLineKeepsNoRecords() {
        RecordsBench r("");
        // The place a record would default to, the tests' shared one being written by others.
        const QByteArray state = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QByteArray::fromStdString(r.Path("state")));
        CKR8M631_ISPDlg& window = r.Make();
        window.OnStart();
        QVERIFY(WaitIdle(window));
        QCOMPARE(r.runs.load(), 1);
        QVERIFY(window.RecordsDatabase().empty());
        QVERIFY(r.bench.prompts.shown.empty());
        const std::string defaultPath = DefaultRecordsPath();
        qputenv("XDG_STATE_HOME", state);
        QCOMPARE(defaultPath, r.Path("state/dorvel-isp/production.db"));
        QVERIFY(!QFile::exists(QString::fromStdString(defaultPath)));
    }
};

}  // namespace dorvel

QTEST_MAIN(dorvel::WindowRecordsTest)
#include "tst_window_records.moc"
