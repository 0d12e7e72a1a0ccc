// The window and the command line run one Start job: the same case, given to each through its
// own controls or options, ends the same way. The window runs offscreen with a scripted session;
// the command line runs as a process on its simulated device.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include "gui_test_util.h"
#include "isp/chip_table.h"
#include "ui/controls.h"
#include "window_fixture.h"
#include "workflow/start_job.h"

using namespace dorvel;
using dorvel::test::WindowBench;

namespace {

constexpr char kChip[] = "KR32M3x";
constexpr char kIni[] =
    "[Rolling Code]\r\nAddress=0x3000\r\nWord_Length=1\r\nCount=00000100\r\nStep=10\r\n";
constexpr char kAdvancedIni[] =
    "[Rolling Code]\r\nAddress=0x3000\r\nWord_Length=1\r\nCount=00000110\r\nStep=10\r\n";

struct FrontEndCase {
    const char* name;
    QString password = QStringLiteral("47018253");
    int devices = 1;
    bool rolling = false;
    bool sessionSucceeds = true;
    bool iniSpoiledDuringTheSession = false;  // the rolling value then cannot be advanced
    StartFailure outcome = StartFailure::kNone;
    int cliExit = 0;
};

const FrontEndCase kCases[] = {
    {"programs"},
    {"password of seven digits", QStringLiteral("4701825"), 1, false, true, false,
     StartFailure::kPassword, 2},
    {"password with a letter", QStringLiteral("4701825x"), 1, false, true, false,
     StartFailure::kPassword, 2},
    {"device absent", QStringLiteral("47018253"), 0, false, true, false,
     StartFailure::kDeviceNotFound, 3},
    {"several devices, none chosen", QStringLiteral("47018253"), 2, false, true, false,
     StartFailure::kNotChosen, 2},
    {"rolling code", QStringLiteral("47018253"), 1, true},
    {"session fails", QStringLiteral("47018253"), 1, true, false, false, StartFailure::kSession, 1},
    // Both front ends move the value on in the file when the unit takes it, before its session:
    // an INI spoiled during the session no longer matters to that unit, and is left as spoiled.
    {"INI spoiled during the session", QStringLiteral("47018253"), 1, true, true, true,
     StartFailure::kNone, 0},
};

// A firmware file with its companion rolling-code INI.
struct Firmware {
    Firmware() {
        const QString source =
            QString::fromStdString(test::SourcePath("examples/firmware/KR32M3x-sample.hex"));
        hex = dir.path() + QStringLiteral("/fw.hex");
        ini = dir.path() + QStringLiteral("/fw.INI");
        QFile::copy(source, hex);
        QFile file(ini);
        file.open(QIODevice::WriteOnly);
        file.write(kIni);
    }
    // Edits the INI into one whose count is no number, as a careless hand might while a unit is
    // being programmed: the value can then not be advanced.
    void SpoilTheIni() const {
        QFile file(ini);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(
            "[Rolling Code]\r\nAddress=0x3000\r\nWord_Length=1\r\nCount=not a number\r\n"
            "Step=10\r\n");
    }
    QByteArray IniText() const {
        QFile file(ini);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    QTemporaryDir dir;
    QString hex;
    QString ini;
};

StartFailure RunInTheWindow(const FrontEndCase& c, const Firmware& firmware) {
    WindowBench bench;
    const int reportSize = g_targetChips[FindChipRow(kChip)].reportSize;
    for (int i = 0; i < c.devices; ++i) {
        bench.backend.Attach(test::Interface(0x2E7B, 0x9423, 0x0100, reportSize,
                                             "1-" + std::to_string(i + 1) + ":1.0"));
    }
    bench.services.runSession = [&c, &firmware](IspSession& session, const SessionParams&) {
        if (c.iniSpoiledDuringTheSession) {
            firmware.SpoilTheIni();
        }
        session.m_sink->Result(c.sessionSucceeds);
    };
    CKR8M631_ISPDlg& window = bench.Make();
    window.OnInitDialog();
    bench.prompts.files = {firmware.hex.toStdString()};
    {
        test::ModalAnswerer pick([&](QWidget*) {
            QListWidget* list = window.ChipList().List();
            const auto items = list->findItems(QString::fromUtf8(kChip), Qt::MatchExactly);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                               list->visualItemRect(items.first()).center());
        });
        window.OnLoadFile();
    }
    FindControlAs<QCheckBox>(&window, kIdEnableRolling)->setChecked(c.rolling);
    FindControlAs<QLineEdit>(&window, kIdPassword)->setText(c.password);
    test::ModalAnswerer cancelTheList(
        [](QWidget* modal) { FindControlAs<QPushButton>(modal, CDevice_List::kCancel)->click(); });
    window.OnStart();
    if (!QTest::qWaitFor([&] { return !window.m_bSessionRunning; }, 10000)) {
        return StartFailure::kStopped;  // never ended: no case expects this
    }
    return window.LastJob() != nullptr ? window.LastJob()->Failure() : StartFailure::kNone;
}

// The command line's exit code for the case.
int RunOnTheCommandLine(const FrontEndCase& c, const Firmware& firmware) {
    QStringList arguments = {QStringLiteral("program"),
                             QStringLiteral("--chip"),
                             QString::fromUtf8(kChip),
                             QStringLiteral("--file"),
                             firmware.hex,
                             QStringLiteral("--password"),
                             c.password};
    if (c.rolling) {
        arguments << QStringLiteral("--rolling");
    }
    if (c.devices > 0) {
        QString settings = QStringLiteral("devices=%1").arg(c.devices);
        if (!c.sessionSucceeds) {
            settings += QStringLiteral(",refuse=0x05");
        }
        arguments << QStringLiteral("--simulate=") + settings;
    }
    QProcess cli;
    cli.setProgram(QStringLiteral(DORVEL_ISP_CLI));
    cli.setArguments(arguments);
    bool taken = false;
    QObject::connect(&cli, &QProcess::readyReadStandardError, [&] {
        if (c.iniSpoiledDuringTheSession && !taken &&
            cli.readAllStandardError().contains("Chip Erasing")) {
            firmware.SpoilTheIni();
            taken = true;
        }
    });
    cli.start();
    if (!cli.waitForFinished(120000) || cli.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    return cli.exitCode();
}

}  // namespace

class FrontEndsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(test::HaveRealFont()); }

    void sameCaseSameOutcome_data() {
        QTest::addColumn<int>("index");
        for (int i = 0; i < static_cast<int>(std::size(kCases)); ++i) {
            QTest::newRow(kCases[i].name) << i;
        }
    }
    void sameCaseSameOutcome() {
        QFETCH(int, index);
        const FrontEndCase& c = kCases[index];
        if (c.devices == 0 &&
            QDir(QStringLiteral("/dev")).entryList({"hidraw*"}, QDir::System).size() > 0) {
            QSKIP("this machine has HID devices; the command line would search them");
        }
        const Firmware forWindow;
        QCOMPARE(RunInTheWindow(c, forWindow), c.outcome);
        const Firmware forCli;
        QCOMPARE(RunOnTheCommandLine(c, forCli), c.cliExit);
        if (c.rolling && c.outcome == StartFailure::kNone && !c.iniSpoiledDuringTheSession) {
            QCOMPARE(forWindow.IniText(), QByteArray(kAdvancedIni));
            QCOMPARE(forCli.IniText(), QByteArray(kAdvancedIni));
        }
    }

    // One program, one version: what the command line prints for --version, the window's version
    // text and its About box say the same.
    void oneVersionEverywhere() {
        QProcess cli;
        cli.start(QStringLiteral(DORVEL_ISP_CLI), {QStringLiteral("--version")});
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitCode(), 0);
        const QString line = QString::fromUtf8(cli.readAllStandardOutput()).trimmed();
        QVERIFY(line.startsWith(QStringLiteral("dorvel-isp-cli ")));
        const QString version = line.mid(QStringLiteral("dorvel-isp-cli ").size());
        QVERIFY(!version.isEmpty());

        WindowBench bench;
        CKR8M631_ISPDlg& window = bench.Make();
        QVERIFY(window.OnInitDialog());
        QCOMPARE(QString::fromStdString(window.VersionText()),
                 QStringLiteral("Version ") + version);
        QStringList aboutTexts;
        test::ModalAnswerer answer([&](QWidget* modal) {
            for (const QLabel* label : modal->findChildren<QLabel*>()) {
                if (!label->text().isEmpty()) {
                    aboutTexts << label->text();
                }
            }
            qobject_cast<QDialog*>(modal)->accept();
        });
        window.OnSysCommand(kAboutCommand);
        QVERIFY(answer.Answered());
        QCOMPARE(aboutTexts, QStringList{QStringLiteral("Version ") + version});
    }
};

QTEST_MAIN(FrontEndsTest)
#include "tst_front_ends.moc"
