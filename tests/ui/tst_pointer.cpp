// Real pointer and keyboard events through a real X server (run by run-under-xvfb): xdotool
// moves the X pointer and clicks, so whatever lies on top of a control takes the press as it
// would for an operator. QTest's events go straight to a widget and cannot show that.
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>

#include "gui_test_util.h"
#include "ui/controls.h"
#include "window_fixture.h"

using namespace dorvel;
using dorvel::test::WindowBench;

class PointerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(test::HaveRealFont());
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    void clicksReachLoadFileAndThePasswordBox() {
        WindowBench bench;
        bench.backend.Attach(test::Interface(0x2E7B, 0x9423));
        CKR8M631_ISPDlg& window = bench.Make();
        QVERIFY(window.OnInitDialog());
        auto* password = FindControlAs<QLineEdit>(&window, kIdPassword);
        password->show();  // as a KR8 load shows it
        password->clear();
        window.move(50, 50);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        // The middle of Load File opens the chip list.
        QWidget* loadFile = FindControl(&window, kIdLoadFile);
        bool chipListShown = false;
        test::ModalAnswerer answer([&](QWidget* modal) {
            chipListShown = modal == &window.ChipList();
            qobject_cast<QDialog*>(modal)->reject();
        });
        QVERIFY(test::ClickAt(loadFile->mapToGlobal(loadFile->rect().center())));
        QVERIFY(QTest::qWaitFor([&] { return answer.Answered(); }, 5000));
        QVERIFY(chipListShown);
        QVERIFY(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        // The middle of the password box takes the focus, and typing fills it.
        QVERIFY(test::ClickAt(password->mapToGlobal(password->rect().center())));
        QVERIFY(QTest::qWaitFor([&] { return password->hasFocus(); }, 5000));
        QVERIFY(test::Xdotool({QStringLiteral("type"), QStringLiteral("1234")}));
        QVERIFY(QTest::qWaitFor([&] { return password->text() == QStringLiteral("1234"); }, 5000));
    }
};

QTEST_MAIN(PointerTest)
#include "tst_pointer.moc"
