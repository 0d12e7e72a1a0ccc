// The window as an operator meets it: what a press reaches, Start with nothing loaded, what the
// first line says, how a failure shows, the close question, and a window that never blocks while
// it waits.
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "gui_test_util.h"
#include "isp/chip_table.h"
#include "ui/controls.h"
#include "ui/window_texts.h"
#include "window_fixture.h"

using namespace dorvel;
using dorvel::test::WindowBench;

namespace {

constexpr uint16_t kProductVid = 0x2E7B;
constexpr uint16_t kProductPid = 0x9423;

template <typename T = QWidget>
T* Control(CKR8M631_ISPDlg& window, int id) {
    return FindControlAs<T>(&window, id);
}

using test::WaitIdle;

CKR8M631_ISPDlg& FileModeWindow(WindowBench& bench) {
    bench.backend.Attach(test::Interface(kProductVid, kProductPid));
    CKR8M631_ISPDlg& window = bench.Make();
    window.OnInitDialog();
    return window;
}

// Picks `chip` in the chip list (as a double click does) and answers the file dialog with
// `path`.
void LoadFile(CKR8M631_ISPDlg& window, WindowBench& bench, const std::string& chip,
              const std::string& path) {
    bench.prompts.files = {path};
    test::ModalAnswerer answer([&](QWidget*) {
        QListWidget* list = window.ChipList().List();
        const QList<QListWidgetItem*> items =
            list->findItems(QString::fromStdString(chip), Qt::MatchExactly);
        QVERIFY(!items.isEmpty());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                           list->visualItemRect(items.first()).center());
    });
    window.OnLoadFile();
    QVERIFY(answer.Answered());
}

std::string WriteFile(WindowBench& bench, const char* name, const QByteArray& bytes) {
    const QString path = bench.TempPath() + QLatin1Char('/') + QLatin1String(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path.toStdString();
}

QString LogFileText(WindowBench& bench) {
    QFile file(QString::fromStdString(bench.services.logFolder) + "/dorvel-isp.log");
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// Asks the close question and keeps it open, as an operator who has not answered yet would,
// until the window dismisses it or the test gives up.
class SlowToAnswer : public test::ScriptedPrompts {
public:
    bool AskYesNoDefaultNo(const std::string& caption, const std::string& text,
                           PromptIcon icon) override {
        shown.push_back({"yesno-default-no", caption, text, icon});
        open = true;
        if (onAsked) {
            onAsked();
        }
        timedOut = !QTest::qWaitFor([this] { return dismissed; }, 10000);
        open = false;
        return false;
    }
    void DismissQuestion() override { dismissed = true; }

    std::function<void()> onAsked;
    bool open = false;
    bool dismissed = false;
    bool timedOut = false;
};

}  // namespace

class OperatorTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(test::HaveRealFont()); }

    // Texts drawn over the controls are decoration: a press anywhere on Load File or the
    // password box reaches it, not the text lying over it.
    void pressesReachTheControlsUnderTheTexts() {
        WindowBench bench;
        CKR8M631_ISPDlg& window = FileModeWindow(bench);
        Control(window, kIdPassword)->show();  // as a KR8 load shows it
        for (const int id : {kIdLoadFile, kIdPassword}) {
            QWidget* control = Control(window, id);
            const QRect area = control->geometry().adjusted(1, 1, -1, -1);
            for (int x = area.left(); x <= area.right(); x += 4) {
                for (int y = area.top(); y <= area.bottom(); y += 4) {
                    QWidget* hit = window.childAt(x, y);
                    QVERIFY2(hit == control || control->isAncestorOf(hit),
                             qPrintable(QStringLiteral("%1 at %2,%3: %4")
                                            .arg(id)
                                            .arg(x)
                                            .arg(y)
                                            .arg(hit ? ControlId(hit) : -1)));
                }
            }
        }
    }

    void tabReachesThePasswordBoxAndLoadFile() {
        WindowBench bench;
        CKR8M631_ISPDlg& window = FileModeWindow(bench);
        Control(window, kIdPassword)->show();
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        Control(window, kIdStart)->setFocus();
        QList<QWidget*> reached;
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached << QApplication::focusWidget();
        }
        QVERIFY(reached.contains(Control(window, kIdLoadFile)));
        QVERIFY(reached.contains(Control(window, kIdPassword)));
    }

    // Keyboard users reach the buttons with Tab: Enter presses the one they went to. A button
    // that has the focus otherwise (a click, the window opening) leaves Enter as Start, so that
    // Load File clicked and then Enter programs what it loaded. Start is refused here (nothing
    // is loaded), which shows that Enter reached it.
    void enterPressesTheButtonTabbedTo_data() {
        QTest::addColumn<int>("control");
        QTest::addColumn<QString>("reached");  // "tab", "click" or "opening"
        QTest::addColumn<bool>("opensChipList");
        QTest::newRow("Load File, with Tab") << int(kIdLoadFile) << "tab" << true;
        QTest::newRow("Load File, by a click") << int(kIdLoadFile) << "click" << false;
        QTest::newRow("Load File, as the window opens") << int(kIdLoadFile) << "opening" << false;
        QTest::newRow("Start, with Tab") << int(kIdStart) << "tab" << false;
        QTest::newRow("the password box, with Tab") << int(kIdPassword) << "tab" << false;
    }
    void enterPressesTheButtonTabbedTo() {
        QFETCH(int, control);
        QFETCH(QString, reached);
        QFETCH(bool, opensChipList);
        WindowBench bench;
        CKR8M631_ISPDlg& window = FileModeWindow(bench);
        Control(window, kIdPassword)->show();
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QWidget* target = Control(window, control);
        if (reached == QStringLiteral("tab")) {
            Control(window, kIdStart)->setFocus();
            for (int i = 0; i < 6 && QApplication::focusWidget() != target; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
        } else if (reached == QStringLiteral("click")) {
            test::ModalAnswerer cancel(
                [](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
            QTest::mouseClick(target, Qt::LeftButton);
            QVERIFY(cancel.Answered());
            QApplication::setActiveWindow(&window);
            QVERIFY(QTest::qWaitForWindowActive(&window));
        }
        QCOMPARE(QApplication::focusWidget(), target);
        bench.prompts.shown.clear();
        bool chipListShown = false;
        test::ModalAnswerer answer([&](QWidget* modal) {
            chipListShown = modal == &window.ChipList();
            qobject_cast<QDialog*>(modal)->reject();
        });
        QTest::keyClick(target, Qt::Key_Return);
        QCOMPARE(chipListShown, opensChipList);
        const std::vector<std::string> startRefused{window_texts::kNoImageLoaded};
        QCOMPARE(bench.prompts.Texts(), opensChipList ? std::vector<std::string>{} : startRefused);
    }

    // A drag keeps the point pressed under the pointer, also where the window system still
    // reports the window's place without the frame its window manager has put around it.
    void dragKeepsThePressedPointUnderThePointer_data() {
        QTest::addColumn<QPoint>("unreportedFrame");
        QTest::newRow("place reported as it is") << QPoint(0, 0);
        QTest::newRow("place reported without the frame") << QPoint(2, 29);
    }
    void dragKeepsThePressedPointUnderThePointer() {
        QFETCH(QPoint, unreportedFrame);
        WindowBench bench;
        CKR8M631_ISPDlg& window = FileModeWindow(bench);
        window.move(50, 50);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A free point of the window's background, and where the pointer really is on it.
        const QPoint pressed(10, 150);
        QCOMPARE(window.childAt(pressed), nullptr);
        const QPoint onScreen = window.geometry().topLeft() + unreportedFrame + pressed;
        const QPoint step(100, 50);
        QMouseEvent press(QEvent::MouseButtonPress, pressed, onScreen, Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &press);
        QMouseEvent move(QEvent::MouseMove, pressed + step, onScreen + step, Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, pressed, onScreen + step, Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &release);
        QCOMPARE(window.geometry().topLeft() + pressed, onScreen + step);
    }

    // Start before any image has loaded, or after a file that was refused, programs nothing and
    // says why; a refused file leaves no image looking loaded.
    void startNeedsAnImageThatLoaded() {
        WindowBench bench;
        std::atomic<int> runs{0};
        bench.services.runSession = test::FakeSession(true, &runs);
        CKR8M631_ISPDlg& window = FileModeWindow(bench);
        const auto startRefused = [&] {
            bench.prompts.shown.clear();
            window.OnStart();
            QCOMPARE(bench.prompts.Texts(), std::vector<std::string>{window_texts::kNoImageLoaded});
            QCOMPARE(bench.prompts.shown[0].caption, std::string("Error"));
        };
        startRefused();

        LoadFile(window, bench, "KR32M3x", WriteFile(bench, "good.bin", QByteArray(64, '\x11')));
        QVERIFY(window.m_uiState & kUiImageLoaded);
        bench.prompts.shown.clear();
        LoadFile(window, bench, "KR32M3x", WriteFile(bench, "empty.bin", {}));
        QCOMPARE(bench.prompts.shown.size(), size_t(2));  // the file dialog, then why
        QVERIFY(bench.prompts.shown[1].text.find("is empty") != std::string::npos);
        QVERIFY(!(window.m_uiState & kUiImageLoaded));
        startRefused();
        QCOMPARE(runs.load(), 0);
    }

    // File mode names the chip and file that Start would program; the password label has room
    // for its text.
    void firstLineNamesWhatIsLoaded() {
        WindowBench bench;
        CKR8M631_ISPDlg& window = FileModeWindow(bench);
        auto* title = Control<QLabel>(window, kIdTitle);
        QCOMPARE(title->text(), QString::fromUtf8(window_texts::kNothingLoadedLine));
        LoadFile(window, bench, "KR32M3x", WriteFile(bench, "app.bin", QByteArray(64, '\x11')));
        QCOMPARE(title->text(), QStringLiteral("KR32M3x: app.bin"));
        LoadFile(window, bench, "KR32M3x", WriteFile(bench, "app.BIN", QByteArray(64, '\x11')));
        QCOMPARE(title->text(), QString::fromUtf8(window_texts::kNothingLoadedLine));

        auto* label = Control<QLabel>(window, kIdPasswordLabel);
        QVERIFY(label->width() >= label->sizeHint().width());
        QVERIFY(!label->geometry().intersects(Control(window, kIdPassword)->geometry()));
    }

    // A session that fails before it programs anything still shows red across the bar; the
    // next Start begins from an empty green bar.
    void failureShowsRedAcrossTheBar() {
        WindowBench bench;
        bench.services.runSession = [](IspSession& session, const SessionParams&) {
            session.m_sink->Result(false);
        };
        CKR8M631_ISPDlg& window = FileModeWindow(bench);
        window.m_uiState |= kUiImageLoaded;
        auto* bar = Control<QProgressBar>(window, kIdProgress);
        window.OnStart();
        QVERIFY(WaitIdle(window));
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(window.ProgressColour(), QColor(255, 0, 0));

        std::atomic<bool> release{false};
        bench.services.runSession = [&](IspSession& session, const SessionParams&) {
            while (!release.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            session.m_sink->Result(true);
        };
        window.OnStart();
        QCOMPARE(bar->value(), 0);
        QCOMPARE(window.ProgressColour(), QColor(0, 255, 0));
        release = true;
        QVERIFY(WaitIdle(window));
    }

    // Enter is the operator's Start key: the question whether to stop a running session must
    // answer No to it.
    void closeQuestionDefaultsToNo() {
        WindowBench bench;
        bench.services.prompts = nullptr;  // the real boxes
        std::atomic<bool> release{false};
        bench.services.runSession = [&](IspSession& session, const SessionParams&) {
            while (!release.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            session.m_sink->Result(true);
        };
        CKR8M631_ISPDlg& window = FileModeWindow(bench);
        window.m_uiState |= kUiImageLoaded;
        window.show();
        window.OnStart();
        QVERIFY(window.WorkerActive());
        bool defaultIsNo = false;
        test::ModalAnswerer answer([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box != nullptr);
            defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
            QTest::keyClick(box, Qt::Key_Return);
        });
        window.done(QDialog::Accepted);
        QVERIFY(answer.Answered());
        QVERIFY(defaultIsNo);
        QVERIFY(window.isVisible());
        QVERIFY(window.WorkerActive());
        release = true;
        QVERIFY(WaitIdle(window));
        QCOMPARE(window.ProgramMessage(), QStringLiteral("Program successfully"));
    }

    // The session ends while the operator is still being asked whether to stop it: the question
    // goes away, the outcome shows, no "stopped" line follows the success, and a one-time window
    // closes only once the question is gone.
    void sessionEndingUnderTheQuestion() {
        WindowBench bench;
        SlowToAnswer prompts;
        bench.services.prompts = &prompts;
        std::atomic<bool> release{false};
        bench.services.runSession = [&](IspSession& session, const SessionParams&) {
            while (!release.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            session.m_sink->Result(true);
        };
        prompts.onAsked = [&] { release = true; };
        bench.UsePackage("KR8M631", test::SkinIni("ProgramOneTime=1\nCloseSetting=0\n"));
        bench.backend.Attach(test::Interface(kProductVid, kProductPid));
        CKR8M631_ISPDlg& window = bench.Make();
        QVERIFY(window.OnInitDialog());
        window.show();
        bool closedUnderTheQuestion = false;
        QObject::connect(&window, &QDialog::finished,
                         [&] { closedUnderTheQuestion = prompts.open; });
        window.OnStart();
        QVERIFY(window.WorkerActive());
        window.done(QDialog::Accepted);
        QVERIFY(prompts.dismissed);
        QVERIFY(!prompts.timedOut);
        QVERIFY(!window.isVisible());  // CloseSetting 0 closes after the outcome
        QVERIFY(!closedUnderTheQuestion);
        const QString log = LogFileText(bench);
        QVERIFY(log.contains(QStringLiteral("Program successfully")));
        QVERIFY(!log.contains(QString::fromUtf8(window_texts::kStoppedLine)));
    }

    // The session ends just before the operator's Enter answers the close question: the
    // question goes away and the Enter lands on the window. It must not start the next unit;
    // a while after the outcome shows, Enter is Start again.
    void enterMeantForTheCloseQuestionStartsNothing() {
        WindowBench bench;
        bench.holdDeferred = true;
        SlowToAnswer prompts;
        bench.services.prompts = &prompts;
        std::atomic<bool> release{false};
        std::atomic<int> runs{0};
        bench.services.runSession = [&](IspSession& session, const SessionParams&) {
            ++runs;
            while (!release.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            session.m_sink->Result(true);
        };
        prompts.onAsked = [&] { release = true; };
        CKR8M631_ISPDlg& window = FileModeWindow(bench);
        window.m_uiState |= kUiImageLoaded;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto startsSoFar = [&] {
            return std::count(bench.deferred.begin(), bench.deferred.end(), 200);
        };
        window.OnStart();
        bench.RunHeld();
        QVERIFY(window.WorkerActive());
        window.done(QDialog::Accepted);
        QVERIFY(prompts.dismissed);
        QVERIFY(window.isVisible());
        // The outcome shows; the operator's Enter arrives.
        QVERIFY(!bench.held.empty());
        std::function<void()> showOutcome = std::move(bench.held.front());
        bench.held.pop_front();
        showOutcome();
        QVERIFY(!window.m_bSessionRunning);
        QCOMPARE(window.ProgramMessage(), QStringLiteral("Program successfully"));
        QTest::keyClick(&window, Qt::Key_Return);
        QCOMPARE(startsSoFar(), 1);
        bench.RunHeld();
        QTest::keyClick(&window, Qt::Key_Return);
        QCOMPARE(startsSoFar(), 2);
        bench.RunHeld();
        QVERIFY(QTest::qWaitFor([&] { return !bench.held.empty(); }, 5000));  // the result's
        bench.RunHeld();
        QVERIFY(!window.m_bSessionRunning);
        QCOMPARE(runs.load(), 2);
    }

    // The X'tal question changes a chip's oscillator option on Yes: a reflex Enter answers No,
    // as the command line does without --yes.
    void xtalQuestionDefaultsToNo() {
        WindowBench bench;
        bench.services.prompts = nullptr;  // the real boxes
        CKR8M631_ISPDlg& window = FileModeWindow(bench);
        window.show();
        bool defaultIsNo = false;
        test::ModalAnswerer answer([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box != nullptr);
            defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
            QTest::keyClick(box, Qt::Key_Return);
        });
        const bool yes = window.OnIspConfirmXtal(
            "X'tal setting in code option does not match!! Do you want to continue?");
        QVERIFY(answer.Answered());
        QVERIFY(!answer.TimedOut());
        QVERIFY(defaultIsNo);
        QVERIFY(!yes);
    }

    // The window shows at once: the settle wait for the device is a timer, with Start disabled
    // and a text saying why, and nothing sleeps on the window's thread.
    void windowShowsAtOnceWhileTheDeviceSettles() {
        WindowBench bench;
        bench.holdDeferred = true;
        std::atomic<int> runs{0};
        bench.services.runSession = test::FakeSession(true, &runs);
        bench.UsePackage("KR8M631", test::SkinIni("DeviceChangeCheck=1\n"));
        bench.backend.Attach(test::Interface(kProductVid, kProductPid));
        CKR8M631_ISPDlg& window = bench.Make();
        QVERIFY(window.OnInitDialog());
        // A package keeps its own first line.
        QCOMPARE(Control<QLabel>(window, kIdTitle)->text(), QStringLiteral("Test Updater"));
        QWidget* start = Control(window, kIdStart);
        QVERIFY(!start->isEnabled());
        QCOMPARE(window.ProgramMessage(), QString::fromUtf8(window_texts::kWaitingForDevice));
        QCOMPARE(bench.deferred, std::vector<int>{3000});
        bench.RunHeld();
        QVERIFY(start->isEnabled());
        QCOMPARE(window.ProgramMessage(), QStringLiteral("Press Start"));

        // Start's own wait: a second press meanwhile starts nothing more.
        window.OnStart();
        window.OnStart();
        QCOMPARE(bench.deferred, (std::vector<int>{3000, 200}));
        bench.RunHeld();
        QVERIFY(window.m_bSessionRunning);
        QVERIFY(QTest::qWaitFor([&] { return bench.held.size() == 1; }, 5000));  // the result's
        bench.RunHeld();
        QVERIFY(!window.m_bSessionRunning);
        QCOMPARE(runs.load(), 1);
        QCOMPARE(bench.deferred, (std::vector<int>{3000, 200, 500}));
        QVERIFY(bench.waiter.Waits().empty());
    }
};

QTEST_MAIN(OperatorTest)
#include "tst_operator.moc"
