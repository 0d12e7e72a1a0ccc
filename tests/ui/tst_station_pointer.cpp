// The window's Start as a station, clicked with real pointer events (run by run-under-xvfb):
// the units the operator ticks in the device list, and only those, are programmed and recorded.
#include <QPushButton>
#include <QTreeWidget>
#include <mutex>
#include <set>

#include "gui_test_util.h"
#include "records/sqlite_store.h"
#include "ui/controls.h"
#include "window_fixture.h"

using namespace dorvel;
using dorvel::test::WindowBench;

namespace {

// The chip whose row in g_targetChips gives the simulated units their report size, and which the
// window is told its loaded file is for.
constexpr const char* kChip = "KR32M3x";

// Where a row's check box lies on the screen, as the list's style draws it.
QPoint CheckBoxOf(QTreeWidget* list, QTreeWidgetItem* item) {
    // The option is built the way the list's own view builds it, so the style measures the row
    // exactly as it drew it.
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.rect = list->visualItemRect(item);
    // The style places a check indicator in its rectangle only when the option says the row has
    // one.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box =
        list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    // visualItemRect is in the viewport's coordinates, so the centre is mapped from the viewport
    // rather than from the list itself.
    return list->viewport()->mapToGlobal(box.center());
}

}  // namespace

class StationPointerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Pointer clicks need the real X platform, and the dialog's layout needs a real font, or
        // the measured check box would miss.
        QVERIFY(test::HaveRealFont());
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    // Three units attached; the operator unticks the first and presses OK: the other two are
    // programmed, each recorded with its own port, and the first is never touched.
    void programsExactlyTheTickedUnits() {
        WindowBench bench;
        // Each simulated interface is given the chip's report size so discovery accepts it as a
        // unit of that chip.
        const int reportSize = g_targetChips[FindChipRow(kChip)].reportSize;
        // Three distinct instance texts, so both the programmed set and the records show which
        // unit each entry came from.
        for (const char* port : {"1-1:1.0", "1-2:1.0", "1-3:1.0"}) {
            bench.backend.Attach(test::Interface(0x2E7B, 0x9423, 0x0100, reportSize, port));
        }
        std::mutex mutex;
        // A multiset rather than a set, so a unit programmed twice shows up as a duplicate in the
        // final comparison.
        std::multiset<std::string> programmed;
        bench.services.runSession = [&](IspSession& session, const SessionParams& params) {
            {
                std::lock_guard lock(mutex);
                // Sessions run at once on threads of their own, hence the lock; each one adds the
                // instance text of the slot it was given.
                programmed.insert(session.Link().Table().devices[params.targetSlot].instanceText);
            }
            // Reports success at once, without any device traffic.
            session.m_sink->Result(true);
        };
        const std::string db = (bench.TempPath() + QStringLiteral("/line.db")).toStdString();
        QDir().mkpath(bench.TempPath() + QStringLiteral("/config"));
        QFile conf(QString::fromStdString(bench.services.recordsConf));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        // Points the window's records configuration, which the bench keeps inside its temporary
        // folder, at a database of this test's own.
        conf.write(QByteArray::fromStdString("database=" + db + "\n"));
        conf.close();
        const std::string firmware = (bench.TempPath() + QStringLiteral("/fw.bin")).toStdString();
        QFile file(QString::fromStdString(firmware));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(0x800, '\x5A'));
        file.close();

        CKR8M631_ISPDlg& window = bench.Make();
        QVERIFY(window.OnInitDialog());
        window.m_fileChipName = kChip;  // as Load File leaves them
        window.m_uiState |= kUiImageLoaded;
        window.m_load.chipName = kChip;
        window.m_load.loadedPath = firmware;
        // Called after the flags are set, so Start reflects the loaded image.
        window.ApplyUiState();
        window.move(40, 40);
        window.show();
        // Clicks land only once the window is mapped and exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        bool listShown = false;
        bool unticked = false;
        test::ModalAnswerer untick([&](QWidget* modal) {
            auto* list = FindControlAs<QTreeWidget>(modal, CDevice_List::kList);
            // The rows are touched only if the dialog lists all three units; otherwise OK is never
            // pressed.
            listShown = list != nullptr && list->topLevelItemCount() == 3;
            if (!listShown) {
                return;
            }
            QTreeWidgetItem* first = list->topLevelItem(0);
            test::ClickAt(CheckBoxOf(list, first));
            // The click is delivered through the event loop, so the test waits for the state to
            // change instead of checking it at once.
            unticked = QTest::qWaitFor([&] { return first->checkState(0) == Qt::Unchecked; }, 5000);
            test::ClickMiddle(FindControlAs<QPushButton>(modal, CDevice_List::kOk));
        });
        QVERIFY(test::ClickMiddle(FindControl(&window, kIdStart)));
        QVERIFY(QTest::qWaitFor([&] { return untick.Answered(); }, 10000));
        QVERIFY(listShown);
        QVERIFY(unticked);
        // Waits until the run is over and at least one unit has been seen, so a run that has not
        // yet begun does not pass this wait.
        QVERIFY(QTest::qWaitFor([&] { return !window.m_bSessionRunning && programmed.size() > 0; },
                                10000));
        QVERIFY(test::WaitIdle(window));

        // Two ports, no duplicates, and never the first unit.
        QCOMPARE(programmed, (std::multiset<std::string>{"1-2:1.0", "1-3:1.0"}));
        std::string error;
        auto store = SqliteStore::Open(db, error);
        QVERIFY2(store != nullptr, error.c_str());
        std::vector<UnitRecord> records;
        // An empty filter returns every record.
        QVERIFY(store->Query({}, records).ok());
        std::multiset<std::string> recorded;
        for (const UnitRecord& record : records) {
            recorded.insert(record.port + " " + record.result);
        }
        QCOMPARE(recorded, (std::multiset<std::string>{"1-2:1.0 passed", "1-3:1.0 passed"}));
        QCOMPARE(window.ProgramMessage(), QStringLiteral("Program successfully"));
    }
};

QTEST_MAIN(StationPointerTest)
#include "tst_station_pointer.moc"
