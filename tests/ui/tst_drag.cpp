// Dragging the borderless window under a real window manager (run by run-under-xvfb with
// openbox): xdotool presses on the window's background and moves the X pointer with the button
// held, paced like a hand. Without a manager the faults of a drag do not show.
#include <QProcess>

#include "gui_test_util.h"
#include "ui/controls.h"
#include "window_fixture.h"

using namespace dorvel;
using dorvel::test::WindowBench;

namespace {

// Presses at `from`, moves the pointer by `step` ten times and lets go. The event loop runs
// meanwhile, so the window follows the pointer as it would for an operator.
bool Drag(QPoint from, QPoint step) {
    QStringList arguments{QStringLiteral("mousemove"), QString::number(from.x()),
                          QString::number(from.y()),   QStringLiteral("mousedown"),
                          QStringLiteral("1"),         QStringLiteral("sleep"),
                          QStringLiteral("0.2")};
    for (int i = 0; i < 10; ++i) {
        arguments << QStringLiteral("mousemove_relative") << QStringLiteral("--")
                  << QString::number(step.x()) << QString::number(step.y())
                  << QStringLiteral("sleep") << QStringLiteral("0.03");
    }
    arguments << QStringLiteral("sleep") << QStringLiteral("0.2") << QStringLiteral("mouseup")
              << QStringLiteral("1");
    return test::Xdotool(arguments);
}

}  // namespace

class DragTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(test::HaveRealFont());
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    // Every drag, the first one too, moves the window as far as the pointer went.
    void theWindowFollowsThePointer() {
        WindowBench bench;
        bench.backend.Attach(test::Interface(0x2E7B, 0x9423));
        CKR8M631_ISPDlg& window = bench.Make();
        QVERIFY(window.OnInitDialog());
        window.move(100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QPoint background(10, 150);  // no control there
        QCOMPARE(window.childAt(background), nullptr);
        const QPoint step(10, 5);
        for (int drag = 1; drag <= 2; ++drag) {
            const QPoint before = window.geometry().topLeft();
            QVERIFY(Drag(before + background, step));
            const QPoint expected = before + 10 * step;
            QVERIFY2(QTest::qWaitFor([&] { return window.geometry().topLeft() == expected; }, 5000),
                     qPrintable(QStringLiteral("drag %1: from %2,%3 to %4,%5, expected %6,%7")
                                    .arg(drag)
                                    .arg(before.x())
                                    .arg(before.y())
                                    .arg(window.geometry().x())
                                    .arg(window.geometry().y())
                                    .arg(expected.x())
                                    .arg(expected.y())));
        }
    }
};

QTEST_MAIN(DragTest)
#include "tst_drag.moc"
