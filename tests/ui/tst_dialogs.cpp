// The rolling-code dialog's layout (every label readable, every group shown) and the chip list
// driven from the keyboard.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include "config/ini_file.h"
#include "gui_test_util.h"
#include "image/user_prompts.h"
#include "isp/chip_table.h"
#include "ui/controls.h"
#include "ui/dialog_units.h"
#include "ui/list_dialogs.h"
#include "ui/rolling_code_dialog.h"

using namespace dorvel;

namespace {

// Every prompt is ignored: messages are dropped, every yes/no question is answered no, and every
// file request returns nothing, so a dialog built with it needs no operator at any step.
class NoPrompts : public UserPrompts {
public:
    void ShowMessage(const std::string&, const std::string&, PromptIcon) override {}
    bool AskYesNo(const std::string&, const std::string&, PromptIcon) override { return false; }
    std::optional<std::string> OpenFile(const std::string&, const std::string&) override {
        return std::nullopt;
    }
};

// Writes the body under a "[Rolling Code]" header to fw.INI in the given folder and returns that
// path. Each call overwrites the same file, so one dialog's settings live in each temporary
// folder.
std::string WriteIni(const QTemporaryDir& dir, const QString& body) {
    const QString path = dir.path() + "/fw.INI";
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(("[Rolling Code]\n" + body).toUtf8());
    return path.toStdString();
}

// The dialog's visible controls in the dialog's coordinates.
QList<QWidget*> VisibleControls(const QDialog& dialog) {
    // Only direct children are listed, and hidden ones are left out, so the overlap checks below
    // never compare a control against the boxes of groups the dialog does not show.
    QList<QWidget*> shown;
    for (QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible()) {
            shown.append(child);
        }
    }
    return shown;
}

}  // namespace

class DialogsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(test::HaveRealFont()); }

    // ---- rolling-code dialog ----

    void rollingLayout_data() {
        // familyType is the dialog's first argument; the row names give 0 as 8-bit, 1 as 32-bit
        // and 2 as 8051. groups is what Groups() must report, which in each row equals its
        // Word_Length or Byte_Length, from 1 to 12.
        QTest::addColumn<int>("familyType");
        QTest::addColumn<QString>("ini");
        QTest::addColumn<int>("groups");
        QTest::newRow("8-bit, two words") << 0 << "Address=0x0200\nWord_Length=2\nCount=1234\n"
                                          << 2;
        QTest::newRow("8-bit, eight words") << 0 << "Address=0x0200\nWord_Length=8\n" << 8;
        QTest::newRow("8-bit, twelve words") << 0 << "Address=0x0200\nWord_Length=12\n" << 12;
        QTest::newRow("32-bit, one word") << 1 << "Address=0x1000\nWord_Length=1\n" << 1;
        // An address near the top of the 32-bit range and a fifteen-digit Count give the longest
        // texts of all rows for the width checks below.
        QTest::newRow("32-bit, eight words")
            << 1 << "Address=0xFFFFFFF0\nWord_Length=8\nCount=123456789ABCDEF\n"
            << 8;
        QTest::newRow("32-bit, twelve words") << 1 << "Address=0x1000\nWord_Length=12\n" << 12;
        QTest::newRow("8051, three bytes") << 2 << "Address=16\nByte_Length=3\n" << 3;
    }
    void rollingLayout() {
        QFETCH(int, familyType);
        QFETCH(QString, ini);
        QFETCH(int, groups);
        QTemporaryDir dir;
        NoPrompts prompts;
        CRollingCodeDlg dialog(familyType, WriteIni(dir, ini), prompts);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        // At least the template's size, and every group shown.
        const QSize templateSize = DialogRect(0, 0, 308, 112).size();
        // The dialog may grow past the template's 308 x 112 size to fit more groups, but it must
        // never be smaller than the template.
        QVERIFY(dialog.width() >= templateSize.width());
        QVERIFY(dialog.height() >= templateSize.height());
        QCOMPARE(dialog.Groups(), groups);
        // Each group g from 0 to groups - 1 must show all three of its controls: value, step and
        // address.
        for (int g = 0; g < groups; ++g) {
            QVERIFY(dialog.ValueBox(g)->isVisible());
            QVERIFY(dialog.StepBox(g)->isVisible());
            QVERIFY(dialog.AddressLabel(g)->isVisible());
        }
        // Every label has room for its whole text, every box for its digits, nothing overlaps,
        // and everything lies inside the dialog.
        const QList<QWidget*> shown = VisibleControls(dialog);
        // Every ordered pair is compared, so each overlap is reported under both of its names.
        for (QWidget* control : shown) {
            if (auto* label = qobject_cast<QLabel*>(control)) {
                QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(label->text()));
            }
            if (auto* box = qobject_cast<C_HexEdit*>(control)) {
                // A string of maxLength 'D's stands for a full box of digits; it must fit with 8
                // pixels to spare for the frame.
                const int digits = box->maxLength();
                const int needed = box->fontMetrics().horizontalAdvance(QString(digits, 'D'));
                QVERIFY2(needed <= box->width() - 8, qPrintable(box->text()));
            }
            // A direct child's geometry is in its parent's coordinates, which here are the
            // dialog's own, so it can be compared with dialog.rect() directly.
            QVERIFY(dialog.rect().contains(control->geometry()));
            for (QWidget* other : shown) {
                if (other != control) {
                    QVERIFY2(
                        !control->geometry().intersects(other->geometry()),
                        qPrintable(control->objectName() + QLatin1Char('/') + other->objectName()));
                }
            }
        }
        // The address box shows the whole text it was given.
        auto* address = FindControlAs<QLineEdit>(&dialog, CRollingCodeDlg::kAddress);
        // The address box is looked up by its template ID rather than through a group, and it must
        // hold its text with 4 pixels to spare.
        QVERIFY(address->fontMetrics().horizontalAdvance(address->text()) < address->width() - 4);
    }

    // Every group goes back, not only those the template has boxes for.
    void rollingTwelveGroupsWriteBackEveryDigit() {
        QTemporaryDir dir;
        // Twelve words of four hex digits give 48 digits in all, so the 16 digits of Count fill
        // only the last four groups.
        const std::string path =
            WriteIni(dir, "Address=0x0200\nWord_Length=12\nCount=123456789ABCDEF0\nStep=1\n");
        NoPrompts prompts;
        CRollingCodeDlg dialog(0, path, prompts);
        // Group 8 holds 1234 and group 11 holds DEF0, while groups 0 to 7 hold zeros. Addresses
        // run downwards, so group 0 sits at 0x0200 + 11 = 0x020B and group 11 at 0x0200.
        QCOMPARE(dialog.ValueBox(11)->text(), QStringLiteral("DEF0"));
        QCOMPARE(dialog.ValueBox(8)->text(), QStringLiteral("1234"));
        QCOMPARE(dialog.AddressLabel(0)->text(), QStringLiteral("0x020B"));
        QCOMPARE(dialog.AddressLabel(11)->text(), QStringLiteral("0x0200"));
        // Template IDs stay on the first eight boxes.
        QCOMPARE(ControlId(dialog.ValueBox(7)), CRollingCodeDlg::kFirstValue + 7);
        QCOMPARE(ControlId(dialog.StepBox(0)), CRollingCodeDlg::kFirstStep);
        // Writing back pads each value to 48 digits: Count becomes 32 zeros followed by its 16
        // digits, and Step becomes 47 zeros followed by 1.
        dialog.OnOk();
        const IniFile written = IniFile::Load(path);
        QCOMPARE(written.GetString("Rolling Code", "Count"),
                 std::string(32, '0') + "123456789ABCDEF0");
        QCOMPARE(written.GetString("Rolling Code", "Step"), std::string(47, '0') + "1");
    }

    // ---- chip list ----

    void chipListKeyboard_data() {
        QTest::addColumn<QString>("typed");   // empty: the Down arrow twice
        QTest::addColumn<QString>("picked");  // empty: whichever name the arrows reached
        QTest::newRow("arrow keys") << QString() << QString();
        // A name taken from row 12 of the chip table; typed in full, it must end up as the
        // selected row.
        const QString name = QString::fromUtf8(g_chipNames[12].name);
        QTest::newRow("typing a name") << name << name;
        // Typed in full, a name wins over the longer names it begins.
        QTest::newRow("an exact name over a longer one")
            << QStringLiteral("KR8M454") << QStringLiteral("KR8M454");
    }
    void chipListKeyboard() {
        QFETCH(QString, typed);
        QFETCH(QString, picked);
        Chip_List dialog;
        bool okBefore = true;
        bool okAfter = false;
        QString selected;
        // The callback drives the list while exec() below holds the dialog open. It only records
        // what it sees, and the checks after exec() read those results.
        test::ModalAnswerer answer([&](QWidget*) {
            QListWidget* list = dialog.List();
            list->setFocus();
            // OK must be disabled before any key is pressed, since nothing is picked yet at the
            // first showing.
            okBefore = dialog.OkButton()->isEnabled();
            if (typed.isEmpty()) {
                QTest::keyClick(list, Qt::Key_Down);
                QTest::keyClick(list, Qt::Key_Down);
            } else {
                QTest::keyClicks(list, typed);
            }
            okAfter = dialog.OkButton()->isEnabled();
            if (!list->selectedItems().isEmpty()) {
                selected = list->selectedItems().first()->text();
            }
            QTest::keyClick(list, Qt::Key_Return);  // closes with OK
        });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QVERIFY(!answer.TimedOut());
        QVERIFY(!okBefore);
        QVERIFY(okAfter);
        QVERIFY(!selected.isEmpty());
        if (!picked.isEmpty()) {
            QCOMPARE(selected, picked);
        }
        // The name the dialog reports must be the row that was highlighted when Return was
        // pressed.
        QCOMPARE(dialog.PickedName(), selected);
    }

    // At the first showing, a double click that misses every name picks nothing: the list stays
    // open, so that the file is never loaded for the first row, a chip nobody chose (a later
    // showing keeps its last pick: tst_controls).
    void chipListDoubleClickOnEmptySpace() {
        Chip_List dialog;
        bool foundEmptySpace = false;
        bool stayedOpen = false;
        test::ModalAnswerer answer([&](QWidget*) {
            QListWidget* list = dialog.List();
            const QRect area = list->viewport()->rect();
            QPoint empty;
            // The scan starts near the bottom-right corner of the viewport and walks inward in
            // 3-pixel steps, stopping at the first point with no item under it.
            for (int x = area.right() - 2; x > area.left() && !foundEmptySpace; x -= 3) {
                for (int y = area.bottom() - 2; y > area.top() && !foundEmptySpace; y -= 3) {
                    if (list->itemAt(x, y) == nullptr) {
                        empty = QPoint(x, y);
                        foundEmptySpace = true;
                    }
                }
            }
            if (foundEmptySpace) {
                // When no empty point turns up, no click is sent, and the foundEmptySpace check
                // after exec() fails the case instead.
                QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, empty);
            }
            // Read before reject(), so it records whether the double click itself closed the
            // dialog.
            stayedOpen = dialog.isVisible();
            dialog.reject();
        });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QVERIFY(!answer.TimedOut());
        QVERIFY(foundEmptySpace);
        QVERIFY(stayedOpen);
        // An empty pick after a rejected first showing means no chip was chosen for the file to be
        // loaded with.
        QVERIFY(dialog.PickedName().isEmpty());
    }
};

QTEST_MAIN(DialogsTest)
#include "tst_dialogs.moc"
