// The desktop program itself, started as an operator starts it (run by run-under-xvfb): its
// options, an updater that reads its own package when it starts, and the right-click menu,
// driven with real pointer events.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "dorvel_version.h"
#include "gui_test_util.h"
#include "ui/window_texts.h"

using namespace dorvel;

namespace {

constexpr int kWindowWaitMs = 60000;

// What xdotool printed, or a null string when it failed or did not end in time.
QString XdotoolOutput(const QStringList& arguments, int ms = 10000) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    if (!xdotool.waitForStarted() ||
        !QTest::qWaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, ms)) {
        xdotool.kill();
        xdotool.waitForFinished();
        return {};
    }
    if (xdotool.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(xdotool.readAllStandardOutput());
}

// The visible windows of a process, as the X server lists them.
QStringList WindowsOf(const QProcess& program) {
    return XdotoolOutput({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                          QStringLiteral("--pid"), QString::number(program.processId())})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString WaitForWindowNamed(const QString& name) {
    QString found;
    // An empty name says the window did not come.
    static_cast<void>(QTest::qWaitFor(
        [&] {
            found = XdotoolOutput({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                   QStringLiteral("--name"),
                                   QStringLiteral("^") + QRegularExpression::escape(name) +
                                       QStringLiteral("$")})
                        .section(QLatin1Char('\n'), 0, 0);
            return !found.isEmpty();
        },
        kWindowWaitMs));
    return found;
}

// A window's place and size on the screen.
QRect GeometryOf(const QString& window) {
    const QString shell =
        XdotoolOutput({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    QMap<QString, int> values;
    for (const QString& line : shell.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        values[line.section(QLatin1Char('='), 0, 0)] = line.section(QLatin1Char('='), 1).toInt();
    }
    return {values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
            values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT"))};
}

bool ClickIn(const QString& window, QPoint at, int button = 1) {
    return test::Xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                          QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                          QString::number(button)});
}

// Right-clicks a free point of the window (its bottom-left corner, away from every control)
// and returns the menu that opens; empty when none came.
QString OpenMenu(const QProcess& program, const QString& window) {
    if (!ClickIn(window, {4, GeometryOf(window).height() - 4}, 3)) {
        return {};
    }
    QString menu;
    static_cast<void>(QTest::qWaitFor(
        [&] {
            for (const QString& each : WindowsOf(program)) {
                menu = each != window ? each : menu;
            }
            return !menu.isEmpty();
        },
        kWindowWaitMs));
    return menu;
}

// The program's own files go into the test's folder, never the tester's home: the folder is the
// program's home, and without XDG_STATE_HOME nor XDG_CONFIG_HOME it takes its default places
// there.
QProcessEnvironment Environment(const QTemporaryDir& dir) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), dir.path());
    environment.remove(QStringLiteral("XDG_STATE_HOME"));
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    return environment;
}

// The session log at its default place, ~/.local/state/dorvel-isp/.
QString LogText(const QTemporaryDir& dir) {
    QFile log(dir.filePath(QStringLiteral(".local/state/dorvel-isp/dorvel-isp.log")));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

// Ends a program still running at the end of a case.
struct Ended {
    QProcess& program;
    ~Ended() {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }
};

}  // namespace

class DesktopProgramTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(!qEnvironmentVariableIsEmpty("DISPLAY")); }

    // A trace is of the simulated device's reports only: asked for without --simulate it is
    // refused before any window opens, and no file is made.
    void traceWithoutSimulateIsRefused() {
        QTemporaryDir dir;
        const QString trace = dir.filePath(QStringLiteral("trace.txt"));
        QProcess program;
        program.setProcessEnvironment(Environment(dir));
        program.start(QStringLiteral(DORVEL_ISP_EXECUTABLE), {QStringLiteral("--trace"), trace});
        Ended ended{program};
        QVERIFY(program.waitForFinished(kWindowWaitMs));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 2);
        QVERIFY(program.readAllStandardError().contains("--trace needs --simulate"));
        QVERIFY(!QFile::exists(trace));
    }

    // --help and --version answer at once, without a window, and exit 0; an unknown option is
    // refused with the usage line.
    void helpVersionAndRefusals_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0
                              << QStringLiteral("--simulate <SETTINGS>");
        QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0
                                 << QStringLiteral("dorvel-isp " DORVEL_ISP_VERSION);
        QTest::newRow("unknown") << QStringList{QStringLiteral("--colour")} << 2
                                 << QStringLiteral("dorvel-isp: error: Unknown option 'colour'");
        QTest::newRow("bad settings") << QStringList{QStringLiteral("--simulate=devices=99")} << 2
                                      << QStringLiteral("dorvel-isp: error: --simulate: ");
    }
    void helpVersionAndRefusals() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        QTemporaryDir dir;
        QProcess program;
        program.setProcessEnvironment(Environment(dir));
        program.start(QStringLiteral(DORVEL_ISP_EXECUTABLE), arguments);
        Ended ended{program};
        QVERIFY(program.waitForFinished(kWindowWaitMs));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), exitCode);
        const QString shown =
            QString::fromUtf8(program.readAllStandardOutput() + program.readAllStandardError());
        QVERIFY2(shown.contains(says), qPrintable(shown));
    }

    // An updater made by pack reads its own package when it starts: it opens with the package's
    // window (the skin's title). With --simulate its Start, clicked, programs the simulated
    // device, and --trace has every report of it once the window is closed.
    void updaterProgramsTheSimulatedDeviceWithATrace() {
        QTemporaryDir dir;
        const QString updater = dir.filePath(QStringLiteral("updater"));
        QProcess pack;
        pack.start(
            QStringLiteral(DORVEL_ISP_CLI),
            {QStringLiteral("pack"), QStringLiteral("--gui"), QStringLiteral(DORVEL_ISP_EXECUTABLE),
             QStringLiteral("--chip"), QStringLiteral("KR32M3x"), QStringLiteral("--firmware"),
             QStringLiteral(DORVEL_SOURCE_DIR "/examples/firmware/KR32M3x-sample.hex"),
             QStringLiteral("--settings"), QStringLiteral(DORVEL_SOURCE_DIR "/examples/skin"),
             QStringLiteral("--out"), updater});
        QVERIFY(pack.waitForFinished(kWindowWaitMs));
        QVERIFY2(pack.exitCode() == 0, pack.readAllStandardError().constData());

        const QString trace = dir.filePath(QStringLiteral("trace.txt"));
        QProcess program;
        program.setProcessEnvironment(Environment(dir));
        program.start(updater, {QStringLiteral("--simulate"), QStringLiteral("--trace"), trace});
        Ended ended{program};
        const QString window = WaitForWindowNamed(QStringLiteral("Dorvel Sample Updater"));
        QVERIFY2(!window.isEmpty(), "no window with the package's title");
        QCOMPARE(WindowsOf(program), QStringList{window});

        // The skin's Start button: centred, 162 x 47 at y 225. The pointer goes there first, as
        // an operator's does; a click the window took before it was ready to is made again
        // (Start while a session runs does nothing).
        const QPoint start(GeometryOf(window).width() / 2, 225 + 47 / 2);
        QVERIFY(test::Xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                               QString::number(start.x()), QString::number(start.y())}));
        bool started = false;
        for (int click = 0; click < 5 && !started; ++click) {
            QVERIFY(ClickIn(window, start));
            started = QTest::qWaitFor(
                [&] { return LogText(dir).contains("Programming, please wait..."); }, 5000);
        }
        QVERIFY2(started, "Start clicked, nothing began");
        QVERIFY2(QTest::qWaitFor([&] { return LogText(dir).contains("Total Time = "); }, 120000),
                 qPrintable(LogText(dir)));
        QVERIFY2(!LogText(dir).contains(QStringLiteral("fail"), Qt::CaseInsensitive),
                 qPrintable(LogText(dir)));

        // Closed through its menu, the program ends as an operator ends it, its trace complete.
        QVERIFY(ClickIn(window, {4, GeometryOf(window).height() - 4}, 3));
        QString menu;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QStringList shown = WindowsOf(program);
                menu = shown.size() == 2 ? shown[shown.indexOf(window) == 0 ? 1 : 0] : QString();
                return !menu.isEmpty();
            },
            kWindowWaitMs));
        QVERIFY(ClickIn(menu, {GeometryOf(menu).width() / 2, 12}));  // "Close", the first entry
        QVERIFY(QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; },
                                kWindowWaitMs));
        QCOMPARE(program.exitCode(), 0);

        QFile traced(trace);
        QVERIFY(traced.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(traced.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(lines.size() > 100, qPrintable(QString::number(lines.size())));
        const QRegularExpression report(
            QStringLiteral("^[0-9]+(\\.[0-9]+)? (W|R)( [0-9A-Fa-f]{2})+$"));
        for (const QString& line : lines) {
            QVERIFY2(report.match(line).hasMatch(), qPrintable(line));
        }
        QCOMPARE(lines.first().section(QLatin1Char(' '), 1, 1), QStringLiteral("W"));
    }

    // Right-clicking a free point of the window opens its menu; clicking the About entry, last
    // in the menu, opens the About box.
    void aboutEntryOfTheRightClickMenu() {
        QTemporaryDir dir;
        QProcess program;
        program.setProcessEnvironment(Environment(dir));
        program.start(QStringLiteral(DORVEL_ISP_EXECUTABLE), {QStringLiteral("--simulate")});
        Ended ended{program};
        QVERIFY(QTest::qWaitFor([&] { return WindowsOf(program).size() == 1; }, kWindowWaitMs));
        const QString window = WindowsOf(program).first();
        const QString menu = OpenMenu(program, window);
        QVERIFY(!menu.isEmpty());
        const QRect menuPlace = GeometryOf(menu);
        QVERIFY(menuPlace.height() > 30);
        QVERIFY(ClickIn(menu, {menuPlace.width() / 2, menuPlace.height() - 10}));
        QVERIFY2(!WaitForWindowNamed(QString::fromUtf8(window_texts::kAboutTitle)).isEmpty(),
                 "no About box");
    }

    // With records on, the right-click menu offers the production report: the entry asks where
    // to save, and the file written is the HTML report of this station's records.
    void productionReportEntryOfTheRightClickMenu() {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("records.db"));
        QDir().mkpath(dir.filePath(QStringLiteral(".config/dorvel-isp")));
        QFile conf(dir.filePath(QStringLiteral(".config/dorvel-isp/dorvel-isp.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("database=" + db.toUtf8() + "\n");
        conf.close();
        QFile firmware(dir.filePath(QStringLiteral("fw.bin")));
        QVERIFY(firmware.open(QIODevice::WriteOnly));
        firmware.write(QByteArray(0x2000, '\x5A'));
        firmware.close();
        // Three units of this station, one of them failing, kept by the command line.
        QProcess cli;
        cli.setProcessEnvironment(Environment(dir));
        cli.start(QStringLiteral(DORVEL_ISP_CLI),
                  {QStringLiteral("program"), QStringLiteral("--chip"), QStringLiteral("KR32M7x"),
                   QStringLiteral("--file"), firmware.fileName(), QStringLiteral("--yes"),
                   QStringLiteral("--all"),
                   QStringLiteral("--simulate=clock=fast,devices=3,unit=2:refuse=0x05"),
                   QStringLiteral("--db"), db});
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), 1);

        QProcess program;
        program.setProcessEnvironment(Environment(dir));
        // The save dialog opens in the working folder, where the name alone is typed: a whole path
        // would have the name box's completer pop up its list of the folders it passes.
        program.setWorkingDirectory(dir.path());
        program.start(QStringLiteral(DORVEL_ISP_EXECUTABLE), {QStringLiteral("--simulate")});
        Ended ended{program};
        QVERIFY(QTest::qWaitFor([&] { return WindowsOf(program).size() == 1; }, kWindowWaitMs));
        const QString window = WindowsOf(program).first();
        const QString menu = OpenMenu(program, window);
        QVERIFY(!menu.isEmpty());
        // Close, the session log, the production report: the third entry.
        QVERIFY(test::Xdotool({QStringLiteral("key"), QStringLiteral("--window"), menu,
                               QStringLiteral("Down"), QStringLiteral("Down"),
                               QStringLiteral("Down"), QStringLiteral("Return")}));
        const QString save =
            WaitForWindowNamed(QString::fromUtf8(window_texts::kProductionReportTitle));
        QVERIFY2(!save.isEmpty(), "no save dialog");
        const QString report = dir.filePath(QStringLiteral("station-report.html"));
        QVERIFY(test::Xdotool(
            {QStringLiteral("key"), QStringLiteral("--window"), save, QStringLiteral("ctrl+a")}));
        QVERIFY(test::Xdotool({QStringLiteral("type"), QStringLiteral("--window"), save,
                               QStringLiteral("station-report.html")}));
        // Only the press: the dialog is gone as soon as it takes it, and a release sent to its
        // window after that fails with BadWindow.
        QVERIFY(test::Xdotool({QStringLiteral("keydown"), QStringLiteral("--window"), save,
                               QStringLiteral("Return")}));
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(report); }, kWindowWaitMs));
        QFile written(report);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray html = written.readAll();
        for (const char* port : {"sim-1.1:1.0", "sim-1.2:1.0", "sim-1.3:1.0"}) {
            QVERIFY2(html.contains(port), port);
        }
        QVERIFY(html.contains("Yield per port"));
        QVERIFY(html.contains("<td>station</td>"));
    }
};

QTEST_MAIN(DesktopProgramTest)
#include "tst_desktop_program.moc"
