// The window's own controls and the two list dialogs.
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <cstring>

#include "gui_test_util.h"
#include "hid/hid_backend.h"
#include "hid/hid_link.h"
#include "isp/chip_table.h"
#include "ui/controls.h"
#include "ui/list_dialogs.h"

using namespace dorvel;

namespace {

// A picture with a magenta frame around a blue core.
QImage FramedPicture(int w, int h, QRgb core = qRgb(0, 0, 255)) {
    // The picture is filled with kSkinTransparent and then painted with a core from (2, 2) of size
    // (w - 4) by (h - 4), leaving a two-pixel frame in that colour. For 40 by 20, pixel (0, 0) is
    // frame and (10, 10) is core.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(kSkinTransparent);
    QPainter painter(&image);
    painter.fillRect(2, 2, w - 4, h - 4, QColor(core));
    return image;
}

// A window-like parent that paints a striped background, so that anything a child leaves
// behind shows up in a grab.
class StripedParent : public QWidget {
public:
    StripedParent() { resize(300, 80); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Stripes repeat every 8 pixels: x mod 8 from 0 to 3 is (40, 90, 160) and from 4 to 7 is
        // (20, 40, 80). The checks at x = 16 and x = 99 therefore expect the lighter colour.
        for (int x = 0; x < width(); x += 8) {
            painter.fillRect(x, 0, 4, height(), QColor(40, 90, 160));
            painter.fillRect(x + 4, 0, 4, height(), QColor(20, 40, 80));
        }
    }
};

// Boot loaders on ports 1-1, 1-2, ..., as the device list gets them: from a link's discovery.
class AttachedUnits : public HidBackend {
public:
    explicit AttachedUnits(int count) : m_count(count) {}
    // For a count of 3 this gives /dev/hidraw0 to /dev/hidraw2 with instances 1-1:1.0, 1-2:1.0 and
    // 1-3:1.0, all with the same vendor and product ids.
    std::vector<HidInterfaceInfo> Enumerate() override {
        std::vector<HidInterfaceInfo> units(static_cast<size_t>(m_count));
        for (int i = 0; i < m_count; ++i) {
            HidInterfaceInfo& unit = units[static_cast<size_t>(i)];
            unit.path = "/dev/hidraw" + std::to_string(i);
            unit.instance = "1-" + std::to_string(i + 1) + ":1.0";
            unit.vendorId = kVid;
            unit.productId = kPid;
            unit.hasDescriptor = true;
            // One more than the report size that FoundUnits sets on the link.
            unit.featureReportByteLength = 9;
        }
        return units;
    }
    // Probing always succeeds but every feature transfer fails, so the units can be discovered and
    // listed but never talked to.
    HidOpenStatus Probe(const std::string&) override { return HidOpenStatus::kOk; }
    bool SetFeature(const std::string&, const uint8_t*, size_t) override { return false; }
    bool GetFeature(const std::string&, uint8_t*, size_t) override { return false; }

    static constexpr uint16_t kVid = 0x2E7B;
    static constexpr uint16_t kPid = 0x7300;

private:
    int m_count;
};

struct FoundUnits {
    // `backend` is declared before `link`, so it is already built when `link` takes it. Discovery
    // runs in the body, after the expected report size has been set.
    explicit FoundUnits(int count) : backend(count) {
        link.SetExpectedReportSize(8);
        link.FindHidDevice(AttachedUnits::kVid, AttachedUnits::kPid);
    }
    AttachedUnits backend;
    HidLink link{backend};
};

// A failed QVERIFY returns only from this helper; the failure is still recorded against the
// calling test.
void ClickButton(QWidget* dialog, int id) {
    auto* button = FindControlAs<QPushButton>(dialog, id);
    QVERIFY(button != nullptr);
    button->click();
}

}  // namespace

class ControlsTest : public QObject {
    Q_OBJECT

private slots:
    // Fails the whole run at once, since the pixel checks below depend on text being drawn.
    void initTestCase() { QVERIFY2(test::HaveRealFont(), "no font: install fonts-dejavu-core"); }

    // A rejected value returns a non-zero code: 4 for an alignment, 3 for a colour index and 6 for
    // a press style; 0 means it was taken.
    void buttonExResultCodes_data() {
        QTest::addColumn<int>("call");  // 0 alignment, 1 colour index, 2 press style
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("alignment 3") << 0 << 3 << 0;
        QTest::newRow("alignment 4") << 0 << 4 << 4;
        QTest::newRow("alignment -1") << 0 << -1 << 4;
        QTest::newRow("colour 5") << 1 << 5 << 0;
        QTest::newRow("colour 6") << 1 << 6 << 3;
        QTest::newRow("press style 1") << 2 << 1 << 0;
        QTest::newRow("press style 2") << 2 << 2 << 6;
    }
    void buttonExResultCodes() {
        QFETCH(int, call);
        QFETCH(int, value);
        QFETCH(int, expected);
        CButtonEx button;
        // A known alignment is set first. The check below expects 1 after a rejected value, which
        // means this alignment was left unchanged.
        button.SetCaptionAlignment(CButtonEx::kPictureAbove);
        int result = -1;
        if (call == 0) {
            result = button.SetCaptionAlignment(value);
            QCOMPARE(button.CaptionAlignment(), expected == 0 ? value : 1);
        } else if (call == 1) {
            result = button.SetStateColour(value, Qt::red);
        } else {
            result = button.SetPressOffsetStyle(value);
            // An accepted style 1 gives a press offset of 2; after the rejected style 2 the offset
            // reads 1.
            QCOMPARE(button.PressOffset(), expected == 0 ? 2 : 1);
        }
        QCOMPARE(result, expected);
    }

    // Once pictures are set, the caption is moved out of the button's own text and kept apart, and
    // SetWindowText updates only that caption. A picture with no size returns 1 and puts the
    // caption back as text.
    void buttonExPicturesAndCaption() {
        CButtonEx button;
        button.setText(QStringLiteral("Start"));
        const QImage picture = FramedPicture(40, 20);
        QCOMPARE(button.SetPictures(&picture, kSkinTransparent), 0);
        QVERIFY(button.HasPicture());
        QCOMPARE(button.Caption(), QStringLiteral("Start"));
        QVERIFY(button.text().isEmpty());
        button.SetWindowText(QStringLiteral("Go"));
        QCOMPARE(button.Caption(), QStringLiteral("Go"));
        QVERIFY(button.text().isEmpty());

        // The transparent colour is cut out, the rest kept.
        const QImage shown = button.CurrentPicture().toImage();
        QCOMPARE(qAlpha(shown.pixel(0, 0)), 0);
        QCOMPARE(shown.pixel(10, 10), qRgb(0, 0, 255));

        // A picture without a size clears everything and says so.
        const QImage broken;
        QCOMPARE(button.SetPictures(&broken, kSkinTransparent), 1);
        QVERIFY(!button.HasPicture());
        QCOMPARE(button.text(), QStringLiteral("Go"));
    }

    void buttonExDisabledPicture() {
        CButtonEx button;
        const QImage normal = FramedPicture(40, 20, qRgb(0, 200, 0));
        button.SetPictures(&normal, kSkinTransparent);
        button.setEnabled(false);
        // Without a disabled picture the normal one is shown greyed.
        const QImage greyed = button.CurrentPicture().toImage();
        // A greyed picture has equal red, green and blue in its core, while the cut-out frame
        // stays fully transparent.
        const QRgb core = greyed.pixel(10, 10);
        QCOMPARE(qRed(core), qGreen(core));
        QCOMPARE(qGreen(core), qBlue(core));
        QCOMPARE(qAlpha(greyed.pixel(0, 0)), 0);

        const QImage disabled = FramedPicture(40, 20, qRgb(90, 90, 90));
        QCOMPARE(button.SetDisabledPicture(&disabled, kSkinTransparent), 0);
        // A disabled picture is used only while the button is disabled; enabling it brings back
        // the normal picture.
        QCOMPARE(button.CurrentPicture().toImage().pixel(10, 10), qRgb(90, 90, 90));
        button.setEnabled(true);
        QCOMPARE(button.CurrentPicture().toImage().pixel(10, 10), qRgb(0, 200, 0));
    }

    // clicked is sent on the press. The release, made after the mouse has moved off the button,
    // sends nothing. A later full click adds exactly one more.
    void buttonExActsOnPressNotRelease() {
        StripedParent parent;
        auto* button = new CButtonEx(&parent);
        button->setGeometry(10, 10, 100, 40);
        parent.show();
        QSignalSpy spy(button, &QAbstractButton::clicked);
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(spy.count(), 1);
        QVERIFY(!button->isDown());  // no pressed look from the mouse
        // Moving away before releasing does not take the command back, and the release sends
        // nothing.
        QTest::mouseMove(&parent, QPoint(250, 70));
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(200, 60));
        QCOMPARE(spy.count(), 1);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(spy.count(), 2);
    }

    void buttonExTransparentPixelsShowTheWindow() {
        StripedParent parent;
        auto* button = new CButtonEx(&parent);
        const QImage picture = FramedPicture(40, 20);
        button->SetPictures(&picture, kSkinTransparent);
        // The button sits at (16, 16), so its frame pixel (0, 0) lands on parent pixel (16, 16), a
        // light stripe because 16 mod 8 is 0. Its core pixel (10, 10) lands on (26, 26).
        button->setGeometry(16, 16, 40, 20);
        parent.show();
        const QImage shot = parent.grab().toImage();
        QCOMPARE(shot.pixel(16, 16), qRgb(40, 90, 160));  // frame pixel: the window's stripe
        QCOMPARE(shot.pixel(26, 26), qRgb(0, 0, 255));    // core of the picture
    }

    void flatButtonMaskAndHover() {
        StripedParent parent;
        auto* exit = new CButtonST(&parent);
        const QImage out = FramedPicture(16, 16, qRgb(200, 0, 0));
        const QImage in = FramedPicture(16, 16, qRgb(255, 80, 80));
        // The first picture is shown while the mouse is over the button and the second otherwise,
        // as the enter and leave checks below show. SizeToContent takes the picture's 16 by 16
        // size.
        QCOMPARE(exit->SetPictures(&in, kSkinTransparent, &out, kSkinTransparent), 0);
        exit->SizeToContent();
        QCOMPARE(exit->size(), QSize(16, 16));
        // A click on a transparent pixel is not the button's.
        QVERIFY(!exit->mask().contains(QPoint(0, 0)));
        QVERIFY(exit->mask().contains(QPoint(8, 8)));
        QCOMPARE(exit->CurrentPicture().toImage().pixel(8, 8), qRgb(200, 0, 0));
        QEnterEvent enter(QPointF(8, 8), QPointF(8, 8), QPointF(8, 8));
        QApplication::sendEvent(exit, &enter);
        QCOMPARE(exit->CurrentPicture().toImage().pixel(8, 8), qRgb(255, 80, 80));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(exit, &leave);
        QCOMPARE(exit->CurrentPicture().toImage().pixel(8, 8), qRgb(200, 0, 0));

        QSignalSpy spy(exit, &QAbstractButton::clicked);
        QTest::mousePress(exit, Qt::LeftButton, {}, QPoint(8, 8));
        QCOMPARE(spy.count(), 0);  // an ordinary button: acts on release
        QTest::mouseRelease(exit, Qt::LeftButton, {}, QPoint(8, 8));
        QCOMPARE(spy.count(), 1);
    }

    // Each render builds a fresh parent. Replacing a long text with a short one must give the same
    // pixels as setting the short one directly. The last check proves that the text really reaches
    // the grab, so the equality is not trivially true.
    void transparentStaticLeavesNoTrace() {
        const auto render = [](const QStringList& texts) {
            StripedParent parent;
            auto* label = new CTransparentStatic(&parent);
            label->setGeometry(10, 10, 280, 40);
            QFont big = label->font();
            big.setPixelSize(24);
            label->setFont(big);
            label->SetTextColour(QColor(255, 255, 0));
            parent.show();
            for (const QString& text : texts) {
                label->SetWindowText(text);
            }
            return parent.grab().toImage();
        };
        const QImage replaced =
            render({QStringLiteral("Programming the chip now"), QStringLiteral("OK")});
        const QImage direct = render({QStringLiteral("OK")});
        QCOMPARE(replaced, direct);
        QVERIFY(direct != render({QStringLiteral("Programming the chip now")}));
    }

    void labelExAndColorStatic() {
        StripedParent parent;
        auto* label = new CLabelEx(&parent);
        label->setGeometry(0, 0, 100, 20);
        label->SetWindowText(QStringLiteral("Ver"));
        QCOMPARE(label->Text(), QStringLiteral("Ver"));
        label->SetText(QStringLiteral("Version 0.1.0.0"));
        QCOMPARE(label->Text(), QStringLiteral("Version 0.1.0.0"));
        label->SetBackgroundColour(QColor(10, 200, 10));
        parent.show();
        // (99, 1) is the label's rightmost column. With transparency on it shows the parent's
        // stripe, which is light because 99 mod 8 is 3.
        QCOMPARE(parent.grab().toImage().pixel(99, 1), qRgb(10, 200, 10));
        label->SetTransparent(true);
        QCOMPARE(parent.grab().toImage().pixel(99, 1), qRgb(40, 90, 160));  // the stripe under it

        // The text colour is stored in the palette's WindowText role.
        CColorStatic stage;
        stage.SetTextColour(QColor(0, 0, 192));
        QCOMPARE(stage.palette().color(QPalette::WindowText), QColor(0, 0, 192));
    }

    void hexEditFiltersTypedCharacters_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        // Lower-case hex letters are upper-cased. Anything outside 0-9 and A-F, including 'x', is
        // dropped.
        QTest::newRow("digits and letters") << "F7a0"
                                            << "F7A0";
        QTest::newRow("g and space dropped") << "1g 2"
                                             << "12";
        QTest::newRow("punctuation dropped") << "-+.x"
                                             << "";
    }
    void hexEditFiltersTypedCharacters() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        C_HexEdit edit;
        QTest::keyClicks(&edit, typed);
        QCOMPARE(edit.text(), shown);
    }

    void hexEditBackspaceAndPaste() {
        C_HexEdit edit;
        QTest::keyClicks(&edit, "ab");
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QCOMPARE(edit.text(), QStringLiteral("A"));
        // The inserted text is still upper-cased, as the expected "AZZ" shows.
        edit.insert(QStringLiteral("zz"));  // what a paste does: not filtered
        QCOMPARE(edit.text(), QStringLiteral("AZZ"));
    }

    void deviceListMask_data() {
        QTest::addColumn<int>("devices");
        QTest::addColumn<int>("selectAllPresses");
        QTest::addColumn<uint>("mask");
        // Bit i stands for row i, so three ticked rows give 7. All rows start ticked; the first
        // Select All press clears them and the second ticks them again.
        QTest::newRow("three, as opened") << 3 << 0 << 7u;
        QTest::newRow("three, select all once") << 3 << 1 << 0u;
        QTest::newRow("three, select all twice") << 3 << 2 << 7u;
        // Every ticked row is programmed: none is left out of the mask.
        QTest::newRow("ten, as opened") << 10 << 0 << 0x3FFu;
    }
    void deviceListMask() {
        QFETCH(int, devices);
        QFETCH(int, selectAllPresses);
        QFETCH(uint, mask);
        const FoundUnits found(devices);
        CDevice_List dialog(found.link);
        int rows = -1;
        int ticked = 0;
        // exec blocks until the dialog closes, so rows and ticks are read from inside the answer,
        // before any button press.
        test::ModalAnswerer answer([&](QWidget* modal) {
            rows = dialog.List()->topLevelItemCount();
            for (int i = 0; i < rows; ++i) {
                ticked += dialog.List()->topLevelItem(i)->checkState(0) == Qt::Checked;
            }
            for (int i = 0; i < selectAllPresses; ++i) {
                ClickButton(modal, CDevice_List::kSelectAll);
            }
            ClickButton(modal, CDevice_List::kOk);
        });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QVERIFY(!answer.TimedOut());
        QCOMPARE(rows, devices);
        QCOMPARE(ticked, devices);
        QCOMPARE(dialog.m_selectionMask, mask);
        // The first row shows the instance text of the first unit discovered.
        QCOMPARE(dialog.List()->topLevelItem(0)->text(0), QStringLiteral("1-1:1.0"));
    }

    void deviceListCancel() {
        const FoundUnits found(2);
        CDevice_List dialog(found.link);
        test::ModalAnswerer answer(
            [](QWidget* modal) { ClickButton(modal, CDevice_List::kCancel); });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        // Both rows are ticked at opening, yet Cancel leaves the mask at 0.
        QCOMPARE(dialog.m_selectionMask, 0u);
    }

    void chipListPickAndKeep() {
        Chip_List dialog;
        bool okAtOpening = true;
        int names = 0;
        // OK must be disabled until a name is picked. OK is clicked only once it is enabled, so a
        // pick that failed to enable it ends in the safety reject and the Accepted check fails.
        test::ModalAnswerer answer([&](QWidget*) {
            names = dialog.List()->count();
            okAtOpening = dialog.OkButton()->isEnabled();
            QListWidgetItem* item = dialog.List()->item(5);
            const QPoint centre = dialog.List()->visualItemRect(item).center();
            QTest::mouseClick(dialog.List()->viewport(), Qt::LeftButton, {}, centre);
            if (dialog.OkButton()->isEnabled()) {
                dialog.OkButton()->click();
            }
        });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QCOMPARE(names, Chip_List::kNameCount);
        QVERIFY(!okAtOpening);
        // The list shows names in the order of g_chipNames, so row 5 picks entry 5.
        QCOMPARE(dialog.PickedName(), QString::fromUtf8(g_chipNames[5].name));

        // Next showing: OK disabled again, the name kept; a double click on a name closes at once.
        test::ModalAnswerer second([&](QWidget*) {
            okAtOpening = dialog.OkButton()->isEnabled();
            const QPoint centre = dialog.List()->visualItemRect(dialog.List()->item(7)).center();
            QTest::mouseDClick(dialog.List()->viewport(), Qt::LeftButton, {}, centre);
        });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QVERIFY(!okAtOpening);
        QCOMPARE(dialog.PickedName(), QString::fromUtf8(g_chipNames[7].name));

        // A double click on empty space picks nothing: the list stays open, the last pick kept.
        bool stayedOpen = false;
        test::ModalAnswerer third([&](QWidget*) {
            QWidget* viewport = dialog.List()->viewport();
            QPoint empty(-1, -1);
            // Scans from the bottom-right corner in steps of 3 pixels and stops at the first point
            // that has no item under it.
            for (int y = viewport->height() - 2; y > 0 && empty.x() < 0; y -= 3) {
                for (int x = viewport->width() - 2; x > 0; x -= 3) {
                    if (dialog.List()->itemAt(QPoint(x, y)) == nullptr) {
                        empty = QPoint(x, y);
                        break;
                    }
                }
            }
            QVERIFY(empty.x() >= 0);
            // The selection left over from row 7 is cleared so that it cannot be taken as a new
            // pick.
            dialog.List()->clearSelection();
            QTest::mouseDClick(dialog.List()->viewport(), Qt::LeftButton, {}, empty);
            stayedOpen = dialog.isVisible();
            // The double click on empty space must not close the dialog, so it is rejected here;
            // without this the safety reject would fire after 5000 ms.
            dialog.reject();
        });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QVERIFY(stayedOpen);
        QCOMPARE(dialog.PickedName(), QString::fromUtf8(g_chipNames[7].name));
        // Confirms that this answer's own reject closed the dialog, not the safety timeout.
        QVERIFY(!third.TimedOut());
    }
};

QTEST_MAIN(ControlsTest)
#include "tst_controls.moc"
