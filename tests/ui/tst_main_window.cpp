// The main window: start-up in both modes, the Start workflow and its result rules, device
// presence, the skinned layout, Load File, the dialogs it opens, and closing during a session.
#include <sys/stat.h>

#include <chrono>

#include <QCheckBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QTreeWidget>

#include "config/ini_file.h"
#include "gui_test_util.h"
#include "hid/hid_slots.h"
#include "image/image_buffer.h"
#include "isp/chip_table.h"
#include "sim/scripted_device.h"
#include "ui/controls.h"
#include "ui/rolling_code_dialog.h"
#include "ui/window_texts.h"
#include "window_fixture.h"
#include "workflow/simulated_device.h"

using namespace dorvel;
using dorvel::test::WindowBench;

namespace {

// The product's USB ids. The window's VID and PID boxes show them at start-up as "2E7B" and
// "9423", and helpers below attach an interface with them so that Start's device search finds the
// product rather than a boot loader.
constexpr uint16_t kProductVid = 0x2E7B;
constexpr uint16_t kProductPid = 0x9423;

// Shorthand for FindControlAs on the main window: looks a control up by its id and returns it as
// the widget type T the caller expects.
template <typename T>
T* Control(CKR8M631_ISPDlg& window, int id) {
    return FindControlAs<T>(&window, id);
}

// Start reads the password from this box, so writing it here is how a test chooses what
// ValidatePassword and the Start workflow see.
void SetPassword(CKR8M631_ISPDlg& window, const QString& text) {
    Control<QLineEdit>(window, kIdPassword)->setText(text);
}

// A file-mode window with a chip picked and the product attached once.
CKR8M631_ISPDlg& FileModeWindow(WindowBench& bench, const char* chip = "KR8M631") {
    // The report size comes from the chip's own table row, so the attached interface matches what
    // a session for that chip would expect.
    const int reportSize = g_targetChips[FindChipRow(chip)].reportSize;
    // Exactly one product interface is attached here, with the default path. Start then finds a
    // single unit and goes on without a device list; tests that need more units attach extra
    // interfaces before calling this.
    bench.backend.Attach(test::Interface(kProductVid, kProductPid, 0x0100, reportSize));
    // OnInitDialog must run before the fields below are set, or start-up would overwrite them.
    CKR8M631_ISPDlg& window = bench.Make();
    window.OnInitDialog();
    // Setting the chip name, the loaded bit and the load record directly skips OnLoadFile's file
    // prompt and chip list. The state is OR-ed, so the start-up bits (0xF2) stay and tests later
    // compare against 0xF2 | kUiImageLoaded.
    window.m_fileChipName = chip;  // as Load File leaves them
    window.m_uiState |= kUiImageLoaded;
    window.m_load.chipName = chip;
    return window;
}

using test::WaitIdle;

// An image of some pattern that carries the row's own version stamp, as a real build would.
void StampVersion(ImageBuffer& image, int row) {
    // The fill never repeats with a period of 256, because of the i / 251 term. For example, byte
    // 1 is 7, and byte 251 is 251 * 7 + 1 = 1758, which becomes 222 (0xDE) after the cast.
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>(i * 7 + i / 251);
    }
    // 32-bit chips keep the plain pattern and get no stamp.
    const TargetChip& chip = g_targetChips[row];
    if (chip.familyType == kFamily32Bit) {
        return;
    }
    // For the 8051 family the version address is used as a byte offset. Every other stamped family
    // doubles it, so a family address of 0x100 stamps bytes 0x200 onwards.
    const int address = g_familyParams[chip.baseFamily].versionWordAddress;
    const size_t at = static_cast<size_t>(chip.familyType == kFamily8051 ? address : 2 * address);
    // The stamp is the row's two version id bytes followed by two zero bytes. StampVersion does
    // not check bounds, so the image must reach at + 3.
    image[at] = chip.versionId[0];
    image[at + 1] = chip.versionId[1];
    image[at + 2] = 0;
    image[at + 3] = 0;
}

}  // namespace

// Each slot builds its own WindowBench, which supplies the scripted prompts, the simulated HID
// backend, the deferred-wait record and the session hook. No state is shared between slots.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Several slots compare pixel geometry, and it holds only with a real font. Without one the
    // whole class fails here rather than slot by slot.
    void initTestCase() { QVERIFY(test::HaveRealFont()); }

    // ---- start-up ----

    void fileModeStartValues() {
        // A bench with no package and nothing attached gives file mode: unskinned, in the template
        // size.
        WindowBench bench;
        CKR8M631_ISPDlg& window = bench.Make();
        QVERIFY(window.OnInitDialog());
        QVERIFY(!window.m_bPackageMode);
        QVERIFY(!window.IsSkinned());
        QCOMPARE(window.size(), QSize(533, 293));
        // 0xF2 is the state bitmask right after start-up with no image loaded. Later slots expect
        // it back, OR-ed with kUiImageLoaded, once a Start has ended.
        QCOMPARE(window.m_uiState, uint8_t(0xF2));
        QCOMPARE(window.StageText(), QStringLiteral("ISP Program"));
        QCOMPARE(Control<QLineEdit>(window, kIdPassword)->text(), QStringLiteral("47018253"));
        QCOMPARE(Control<QLineEdit>(window, kIdVid)->text(), QStringLiteral("2E7B"));
        QCOMPARE(Control<QLineEdit>(window, kIdPid)->text(), QStringLiteral("9423"));
        // An rfind starting at position 0 can only match at the start, so this checks that the
        // text begins with "Version ".
        QCOMPARE(window.VersionText().rfind("Version ", 0), size_t(0));
        // Shown after start-up: Exit, Load File (file mode), Start, the bar, the texts.
        for (int id : {kIdExit, kIdLoadFile, kIdStart, kIdProgress, kIdTitle, kIdProgramMessage,
                       kIdWarning1, kIdWarning2}) {
            // QVERIFY2 passes the control id as the message, so a failure names the control that
            // was hidden or shown wrongly.
            QVERIFY2(!FindControl(&window, id)->isHidden(), qPrintable(QString::number(id)));
        }
        for (int id : {kIdPassword, kIdVid, kIdPid, kIdLogList, kIdStage, kIdCheckDevice,
                       kIdEnableRolling, kIdSetRolling, kIdCs0, kIdShownRev, kIdChipNameInfo}) {
            QVERIFY2(FindControl(&window, id)->isHidden(), qPrintable(QString::number(id)));
        }
        // The template keeps the title and Load File where the template puts them.
        QCOMPARE(FindControl(&window, kIdTitle)->geometry(), QRect(29, 2, 445, 21));
        QCOMPARE(FindControl(&window, kIdLoadFile)->geometry(), QRect(383, 34, 135, 59));
        // Code security level 0 is the default choice.
        QVERIFY(Control<QAbstractButton>(window, kIdCs0)->isChecked());
    }

    void packageModeTakesThePackage() {
        WindowBench bench;
        // The package gives the chip and the skin INI. The resources below replace the password,
        // the VID and the code security level, but not the PID, which keeps 9423.
        bench.UsePackage("KR32M3xB", test::SkinIni());
        bench.resources.Set(kResourcePassword, test::Utf16("12345678"));
        bench.resources.Set(kResourceVid, test::Utf16("1234"));
        // The code security resource is one byte, and it ends up in m_load.codeSecurity as 2.
        bench.resources.Set(kResourceCodeSecurity, {2});
        CKR8M631_ISPDlg& window = bench.Make();
        QVERIFY(window.OnInitDialog());
        QVERIFY(window.m_bPackageMode);
        QVERIFY(window.IsSkinned());
        QVERIFY(FindControl(&window, kIdLoadFile)->isHidden());
        QCOMPARE(Control<QLineEdit>(window, kIdPassword)->text(), QStringLiteral("12345678"));
        QCOMPARE(Control<QLineEdit>(window, kIdVid)->text(), QStringLiteral("1234"));
        QCOMPARE(Control<QLineEdit>(window, kIdPid)->text(), QStringLiteral("9423"));
        QCOMPARE(window.m_load.codeSecurity, uint8_t(2));
        // The caption "Test Updater" comes from the skin INI that test::SkinIni builds. The AC
        // warning and "Already updated" prompts later use it too.
        QCOMPARE(window.windowTitle(), QStringLiteral("Test Updater"));
        QCOMPARE(window.ProgramMessage(), QStringLiteral("Press Start"));
        // A package carries its image, so the loaded bit is set without Load File.
        QVERIFY(window.m_uiState & kUiImageLoaded);
        // The unpacked settings are removed when the window closes.
        const QString unpacked =
            QString::fromStdString(bench.services.tempFolder) + QStringLiteral("/SettingFiles");
        QVERIFY(QDir(unpacked).exists());
        // done() closes the window, and closing removes the unpacked folder. The exists() check on
        // either side of it pins down when that happens.
        window.done(QDialog::Accepted);
        QVERIFY(!QDir(unpacked).exists());
    }

    // Dialog-unit and skin arithmetic checked on the real widgets.
    void skinLayoutNumbers() {
        WindowBench bench;
        bench.UsePackage("KR8M631", test::SkinIni());
        CKR8M631_ISPDlg& window = bench.Make();
        QVERIFY(window.OnInitDialog());
        // The expected Start x agrees with the 162-pixel button centred across the width: (533 -
        // 162) / 2 = 185.5 gives 186, and at the doubled size (1067 - 162) / 2 = 452.5 gives 453.
        QCOMPARE(FindControl(&window, kIdStart)->geometry(), QRect(186, 225, 162, 47));
        QCOMPARE(FindControl(&window, kIdExit)->geometry(), QRect(516, 0, 16, 16));
        QCOMPARE(FindControl(&window, kIdProgress)->geometry(), QRect(30, 190, 472, 20));
        // Texts keep their template size: 304 x 24 units are 456 x 39 pixels.
        QCOMPARE(FindControl(&window, kIdProgramMessage)->geometry(), QRect(40, 46, 456, 39));
        QCOMPARE(FindControl(&window, kIdTitle)->geometry(), QRect(29, 2, 445, 21));

        // Twice the size: positions and the bar's width double, its height and buttons do not.
        window.setFixedSize(1067, 587);
        window.ApplySkinLayout();
        // The bar's x, y and width double (30 to 60, 190 to 380, 472 to 944), while its 20-pixel
        // height stays the same.
        QCOMPARE(FindControl(&window, kIdProgress)->geometry(), QRect(60, 380, 944, 20));
        QCOMPARE(FindControl(&window, kIdStart)->geometry(), QRect(453, 450, 162, 47));
        // Exit's x doubles from 516 to 1032, and its 16 x 16 size stays the same.
        QCOMPARE(FindControl(&window, kIdExit)->geometry(), QRect(1032, 0, 16, 16));
    }

    // A missing section is not the package author's choice of zero: Start keeps its template
    // place rather than vanishing at the top of the window.
    void missingStartSectionKeepsTheTemplatePlace() {
        WindowBench bench;
        std::string ini = test::SkinIni();
        // The erase removes the section header and its three keys only if they appear in exactly
        // this form in SkinIni's text. Otherwise find returns npos and std::string::erase throws
        // std::out_of_range.
        ini.erase(ini.find("[StartButtonInfo]"),
                  std::string("[StartButtonInfo]\nStartY=225\nWidth=162\nHeight=47\n").size());
        bench.UsePackage("KR8M631", ini);
        CKR8M631_ISPDlg& window = bench.Make();
        QVERIFY(window.OnInitDialog());
        // With no section, Start takes its template geometry, 186, 237, 162 x 43. A zero y, which
        // would put it at the top of the window, is not used.
        QCOMPARE(FindControl(&window, kIdStart)->geometry(), QRect(186, 237, 162, 43));
    }

    void acPowerCheck() {
        WindowBench bench;
        // The bench's powerSupplyRoot stands in for the power-supply folder. An AC entry of type
        // "Mains" with online "0" reads as running on battery.
        const QString supply = QString::fromStdString(bench.services.powerSupplyRoot) + "/AC";
        QDir().mkpath(supply);
        const auto write = [&](const char* name, const char* text) {
            QFile file(supply + "/" + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        };
        write("type", "Mains\n");
        write("online", "0\n");
        bench.UsePackage("KR8M631",
                         test::SkinIni("ACPowerCheck=1\nACPowerCheckWarningMsg=Plug in\n"));
        // The first answer, OK, is given while still offline, so the warning is shown again. The
        // second answer, Cancel, ends start-up. That makes two prompts, and OnInitDialog returns
        // false.
        bench.prompts.okCancel = {true, false};  // OK while still on battery, then Cancel
        CKR8M631_ISPDlg& window = bench.Make();
        QVERIFY(!window.OnInitDialog());
        QCOMPARE(bench.prompts.shown.size(), size_t(2));
        QCOMPARE(bench.prompts.shown[0].text, std::string("Plug in"));
        QCOMPARE(bench.prompts.shown[0].caption, std::string("Test Updater"));
        // Refusing start-up still leaves the dialog's result as Accepted.
        QCOMPARE(window.result(), int(QDialog::Accepted));

        write("online", "1\n");
        // A second bench reads the same supply folder, now online. Its skin INI has no warning
        // message, and the check must show no prompt at all.
        WindowBench online;
        online.services.powerSupplyRoot = bench.services.powerSupplyRoot;
        online.UsePackage("KR8M631", test::SkinIni("ACPowerCheck=1\n"));
        QVERIFY(online.Make().OnInitDialog());
        QVERIFY(online.prompts.shown.empty());
    }

    void powerStatusRules() {
        QTemporaryDir root;
        // With no supply entries at all, the machine counts as on mains, as a desktop would be.
        QVERIFY(IsAcOnline(root.path().toStdString()));  // no mains supply: a desktop
        QDir().mkpath(root.path() + "/BAT0");
        QFile battery(root.path() + "/BAT0/type");
        QVERIFY(battery.open(QIODevice::WriteOnly));
        battery.write("Battery\n");
        battery.close();
        // A battery alone does not make it offline; only a mains entry is looked at.
        QVERIFY(IsAcOnline(root.path().toStdString()));
        QDir().mkpath(root.path() + "/ADP1");
        QFile type(root.path() + "/ADP1/type");
        QVERIFY(type.open(QIODevice::WriteOnly));
        type.write("Mains\n");
        type.close();
        // A mains entry with no "online" file reads as offline.
        QVERIFY(!IsAcOnline(root.path().toStdString()));  // mains present, no online file
    }

    // ---- Start ----

    void passwordRefused_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("first");
        // Each row gives the first prompt's text. Every refusal is then followed by the general
        // "Wrong Password Format!!" error checked below.
        QTest::newRow("empty") << ""
                               << "Password should be entered!!";
        QTest::newRow("seven digits") << "1234567"
                                      << "Password should be 8 characters!!";
        QTest::newRow("letter last") << "1234567a"
                                     << "Only 0 ~ 9 can be filled!!";
    }
    void passwordRefused() {
        QFETCH(QString, password);
        QFETCH(QString, first);
        WindowBench bench;
        std::atomic<int> runs{0};
        bench.services.runSession = test::FakeSession(true, &runs);
        CKR8M631_ISPDlg& window = FileModeWindow(bench);
        SetPassword(window, password);
        window.OnStart();
        QCOMPARE(bench.prompts.shown.size(), size_t(2));
        QCOMPARE(bench.prompts.shown[0].text, first.toStdString());
        QCOMPARE(bench.prompts.shown[0].caption, std::string(kApplicationCaption));
        QCOMPARE(bench.prompts.shown[1].text, std::string("Wrong Password Format!!"));
        QCOMPARE(bench.prompts.shown[1].caption, std::string("Error"));
        QVERIFY(!window.m_bSessionRunning);
        QCOMPARE(runs.load(), 0);
        // A refused password starts no session and leaves the start-up state untouched, with only
        // the loaded bit added.
        QCOMPARE(window.m_uiState, uint8_t(0xF2 | kUiImageLoaded));
    }

    void passwordPacking() {
        WindowBench bench;
        CKR8M631_ISPDlg& window = FileModeWindow(bench);
        SetPassword(window, "12345678");
        QVERIFY(window.ValidatePassword());
        // The eight digits are packed two per byte as BCD: "12345678" gives 0x12 0x34 0x56 0x78,
        // and the first and last bytes are checked.
        QCOMPARE(window.m_passwordBytes[0], uint8_t(0x12));
        QCOMPARE(window.m_passwordBytes[3], uint8_t(0x78));
    }

    void deviceMissing() {
        WindowBench bench;
        std::atomic<int> runs{0};
        bench.services.runSession = test::FakeSession(true, &runs);
        // No interface is attached and no package is used, so the device search fails. The chip
        // and loaded bit are set by hand because FileModeWindow would attach the product.
        CKR8M631_ISPDlg& window = bench.Make();
        window.OnInitDialog();
        window.m_fileChipName = "KR8M631";
        window.m_uiState |= kUiImageLoaded;
        window.OnStart();
        QCOMPARE(bench.prompts.Texts(), std::vector<std::string>{"Can't Find USB HID Device!!"});
        QCOMPARE(bench.prompts.shown[0].caption, std::string("Error"));
        QCOMPARE(runs.load(), 0);
        // The 200 ms wait before the device check was requested.
        QCOMPARE(bench.deferred, std::vector<int>{200});
    }

    // With only the chip's own boot-loader ids present, Start finds that interface and hands its
    // VID and PID to the session.
    void bootLoaderFoundWhenProductAbsent() {
        WindowBench bench;
        SessionParams seen;
        bench.services.runSession = test::FakeSession(true, nullptr, &seen);
        const int row = FindChipRow("KR8M631");
        bench.backend.Attach(test::Interface(g_targetChips[row].vid, g_targetChips[row].pid));
        CKR8M631_ISPDlg& window = bench.Make();
        window.OnInitDialog();
        window.m_fileChipName = "KR8M631";
        window.m_uiState |= kUiImageLoaded;
        window.OnStart();
        QVERIFY(WaitIdle(window));
        QCOMPARE(seen.vid, g_targetChips[row].vid);
        QCOMPARE(seen.pid, g_targetChips[row].pid);
    }

    void oneDeviceNoListMaskOne() {
        WindowBench bench;
        SessionParams seen;
        std::atomic<int> runs{0};
        bench.services.runSession = test::FakeSession(true, &runs, &seen);
        CKR8M631_ISPDlg& window = FileModeWindow(bench);
        window.OnStart();
        // While a session runs the state bitmask is 0. It returns to 0xF2 plus the loaded bit once
        // the window is idle again.
        QVERIFY(window.m_bSessionRunning);
        QCOMPARE(window.m_uiState, uint8_t(0));
        QVERIFY(WaitIdle(window));
        QCOMPARE(runs.load(), 1);
        // The device mask has one bit per chosen unit. A single unit is bit 0, so the mask is 1.
        QCOMPARE(seen.deviceMask, 1);
        QCOMPARE(seen.chipRow, FindChipRow("KR8M631"));
        QCOMPARE(seen.vid, kProductVid);
        // 0x47 is the packed first two digits of the default password "47018253".
        QCOMPARE(seen.password[0], uint8_t(0x47));
        QCOMPARE(window.m_uiState, uint8_t(0xF2 | kUiImageLoaded));
    }

    // More units than the device check's ten slots: every one is listed, ticked and programmed,
    // and more than a gang holds are refused with a word, never left out unseen.
    void everyUnitOfABigGang_data() {
        QTest::addColumn<int>("units");
        QTest::addColumn<int>("programmed");
        // Twelve units are more than the device check's ten slots, but all of them are listed and
        // programmed.
        QTest::newRow("twelve") << 12 << 12;
        // Thirty-three units are refused before any list is shown. The prompt names one unit over
        // the limit, so no session runs.
        QTest::newRow("thirty-three") << 33 << 0;
    }
    void everyUnitOfABigGang() {
        QFETCH(int, units);
        QFETCH(int, programmed);
        WindowBench bench;
        std::atomic<int> runs{0};
        bench.services.runSession = test::FakeSession(true, &runs);
        // The loop starts at 1 because FileModeWindow attaches the first unit itself. Extra paths
        // run from "1-2:1.0" upwards so that each unit is distinct.
        for (int i = 1; i < units; ++i) {
            bench.backend.Attach(test::Interface(kProductVid, kProductPid, 0x100, 8,
                                                 "1-" + std::to_string(i + 1) + ":1.0"));
        }
        CKR8M631_ISPDlg& window = FileModeWindow(bench);
        int listed = 0;
        test::ModalAnswerer answer([&](QWidget* modal) {
            // The list is read while the modal is still open, before OK closes it.
            listed = window.DeviceList().List()->topLevelItemCount();
            FindControlAs<QPushButton>(modal, CDevice_List::kOk)->click();
        });
        window.OnStart();
        QVERIFY(WaitIdle(window));
        QCOMPARE(runs.load(), programmed);
        if (programmed > 0) {
            QVERIFY(answer.Answered());
            QCOMPARE(listed, units);
            QCOMPARE(window.ProgramMessage(), QStringLiteral("Program successfully"));
        } else {
            QCOMPARE(bench.prompts.shown.size(), size_t(1));
            QVERIFY(bench.prompts.shown[0].text.find("1 more device is attached") !=
                    std::string::npos);
        }
    }

    void severalDevicesList_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("cancelled") << false;
        QTest::newRow("confirmed") << true;
    }
    void severalDevicesList() {
        QFETCH(bool, confirm);
        WindowBench bench;
        SessionParams seen;
        std::atomic<int> runs{0};
        bench.services.runSession = test::FakeSession(true, &runs, &seen);
        // Together with FileModeWindow's own interface this makes two units, so Start shows the
        // device list and waits for OK or Cancel.
        bench.backend.Attach(test::Interface(kProductVid, kProductPid, 0x100, 8, "1-1:1.0"));
        CKR8M631_ISPDlg& window = FileModeWindow(bench);
        test::ModalAnswerer answer([&](QWidget* modal) {
            auto* button = FindControlAs<QPushButton>(
                modal, confirm ? CDevice_List::kOk : CDevice_List::kCancel);
            button->click();
        });
        window.OnStart();
        QVERIFY(answer.Answered());
        QVERIFY(WaitIdle(window));
        // Every unit ticked (the list ticks all of them) is programmed.
        QCOMPARE(runs.load(), confirm ? 2 : 0);
        QVERIFY(bench.prompts.shown.empty());
        QCOMPARE(window.m_uiState, uint8_t(0xF2 | kUiImageLoaded));
        if (confirm) {
            // Units 0 and 1 chosen set bits 0 and 1, which gives a mask of 3.
            QCOMPARE(seen.deviceMask, 3);
        }
    }

    void secondStartIgnoredWhileRunning() {
        WindowBench bench;
        std::atomic<bool> release{false};
        std::atomic<int> runs{0};
        // The session spins until the test releases it, so the second Start below arrives while
        // the first is still running.
        bench.services.runSession = [&](IspSession& session, const SessionParams&) {
            ++runs;
            while (!release.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            session.m_sink->Result(true);
        };
        CKR8M631_ISPDlg& window = FileModeWindow(bench);
        window.OnStart();
        QVERIFY(window.m_bSessionRunning);
        // An empty password would raise two prompts if Start looked at it again. The empty prompt
        // list proves that the second call returned at once.
        SetPassword(window, "");  // would be refused if this Start were looked at
        window.OnStart();
        QVERIFY(bench.prompts.shown.empty());
        release = true;
        QVERIFY(WaitIdle(window));
        QCOMPARE(runs.load(), 1);
    }

    void keyboardFilter() {
        WindowBench bench;
        std::atomic<int> runs{0};
        bench.services.runSession = test::FakeSession(true, &runs);
        CKR8M631_ISPDlg& window = FileModeWindow(bench);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget* start = FindControl(&window, kIdStart);
        start->setEnabled(false);
        // With Start disabled, Return starts nothing and Escape does not close the window.
        QTest::keyClick(&window, Qt::Key_Return);
        QTest::keyClick(&window, Qt::Key_Escape);
        QCOMPARE(runs.load(), 0);
        QVERIFY(window.isVisible());  // Escape does not close
        QSignalSpy clicks(qobject_cast<QAbstractButton*>(FindControl(&window, kIdExit)),
                          &QAbstractButton::clicked);
        FindControl(&window, kIdExit)->setFocus();
        QTest::keyClick(FindControl(&window, kIdExit), Qt::Key_Space);
        // The spy counts clicks on Exit. Space on the focused button must give none.
        QCOMPARE(clicks.count(), 0);  // Space does not press the focused button
        start->setEnabled(true);
        // Once Start is enabled again, Return runs exactly one session.
        QTest::keyClick(&window, Qt::Key_Return);
        QVERIFY(WaitIdle(window));
        QCOMPARE(runs.load(), 1);
    }

    void startActsOnMousePress() {
        WindowBench bench;
        std::atomic<int> runs{0};
        bench.services.runSession = test::FakeSession(true, &runs);
        CKR8M631_ISPDlg& window = FileModeWindow(bench);
        window.show();
        // Only a press is sent, with no release, and the session is already running. So Start acts
        // on the press rather than on a click.
        QTest::mousePress(FindControl(&window, kIdStart), Qt::LeftButton);
        QVERIFY(window.m_bSessionRunning);
        QVERIFY(WaitIdle(window));
        QCOMPARE(runs.load(), 1);
    }

    // ---- result ----

    void resultTextsAndBar_data() {
        QTest::addColumn<bool>("success");
        QTest::addColumn<bool>("box");
        QTest::newRow("success") << true << false;
        QTest::newRow("success with box") << true << true;
        QTest::newRow("failure") << false << false;
        QTest::newRow("failure with box") << false << true;
    }
    void resultTextsAndBar() {
        QFETCH(bool, success);
        QFETCH(bool, box);
        WindowBench bench;
        bench.services.runSession = test::FakeSession(success);
        CKR8M631_ISPDlg& window = FileModeWindow(bench);
        window.m_settings.showMessageBox = box;
        window.m_settings.title = "Title";
        window.OnStart();
        // The bar is green at the start of every session, whatever the last result was.
        QCOMPARE(window.ProgressColour(), QColor(0, 255, 0));
        QVERIFY(WaitIdle(window));
        const std::string text = success ? "Program successfully" : "Program fail";
        QCOMPARE(window.ProgramMessage().toStdString(), text);
        auto* log = Control<QListWidget>(window, kIdLogList);
        // The result text also becomes the log list's current item, even though the list is hidden
        // in file mode.
        QCOMPARE(log->currentItem()->text().toStdString(), text);
        QCOMPARE(window.ProgressColour(), success ? QColor(0, 255, 0) : QColor(255, 0, 0));
        QCOMPARE(Control<QProgressBar>(window, kIdProgress)->value(), 100);
        if (box) {
            QCOMPARE(bench.prompts.shown.size(), size_t(1));
            QCOMPARE(bench.prompts.shown[0].caption, std::string("Title"));
            // The box's caption comes from the settings title. Only a failure carries the error
            // icon.
            QCOMPARE(bench.prompts.shown[0].icon, success ? PromptIcon::kNone : PromptIcon::kError);
        } else {
            QVERIFY(bench.prompts.shown.empty());
        }
        // m_outcome records 1 after a success and 2 after a failure.
        QCOMPARE(window.m_outcome, success ? 1 : 2);
        // The next Start turns the bar green again.
        window.OnStart();
        QCOMPARE(window.ProgressColour(), QColor(0, 255, 0));
        QVERIFY(WaitIdle(window));
    }

    void closeRules_data() {
        QTest::addColumn<int>("closeSetting");
        QTest::addColumn<bool>("success");
        QTest::addColumn<bool>("closes");
        for (int setting = 0; setting <= 3; ++setting) {
            for (bool ok : {true, false}) {
                // Setting 0 closes after every result, 1 only after a success, 2 only after a
                // failure, and 3 never. Two results per setting give eight rows.
                const bool closes = setting == 0 || (setting == 1 && ok) || (setting == 2 && !ok);
                QTest::addRow("CloseSetting %d, %s", setting, ok ? "success" : "failure")
                    << setting << ok << closes;
            }
        }
    }
    void closeRules() {
        QFETCH(int, closeSetting);
        QFETCH(bool, success);
        QFETCH(bool, closes);
        WindowBench bench;
        bench.services.runSession = test::FakeSession(success);
        CKR8M631_ISPDlg& window = FileModeWindow(bench);
        // Closing is checked with programOneTime set, as the one-time packages use.
        window.m_settings.programOneTime = true;
        window.m_settings.closeSetting = closeSetting;
        window.show();
        window.OnStart();
        QVERIFY(WaitIdle(window));
        QCOMPARE(window.isVisible(), !closes);
    }

    // File mode says why a Start failed, with the unit's port, where the operator looks: just by
    // the bar. A success clears it; a package keeps its skin.
    void failureReasonShowsByTheBar() {
        WindowBench bench;
        bool succeed = false;
        // succeed is captured by reference, so the second Start below runs the same session with
        // the new value.
        bench.services.runSession = [&succeed](IspSession& session, const SessionParams&) {
            LogText(session, "Chip Erase OK!!");
            if (!succeed) {
                LogText(session, "Program Failed!!");
            }
            session.m_sink->Result(succeed);
        };
        CKR8M631_ISPDlg& window = FileModeWindow(bench);
        window.show();
        window.OnStart();
        QVERIFY(WaitIdle(window));
        QCOMPARE(window.ProgramMessage(), QStringLiteral("Program fail"));
        // The reason is the last line the session logged, prefixed with the unit's port. Here that
        // is the default path of the interface FileModeWindow attached.
        QCOMPARE(window.FailureReason(), QStringLiteral("1-1:1.0: Program Failed!!"));
        succeed = true;
        window.OnStart();
        QVERIFY(WaitIdle(window));
        // A successful Start empties the reason.
        QCOMPARE(window.FailureReason(), QString());
    }

    // The session log goes to its own regular file: a link or a FIFO planted in its place (by
    // another user of a shared folder) is never followed or filled, and the line is dropped.
    void sessionLogNeverFollowsAPlantedName_data() {
        QTest::addColumn<QString>("planted");
        QTest::newRow("symbolic link") << "link";
        QTest::newRow("FIFO") << "fifo";
    }
    void sessionLogNeverFollowsAPlantedName() {
        QFETCH(QString, planted);
        QTemporaryDir dir;
        // The planted name is the one SessionLogFile writes to in that folder.
        const QString log = dir.filePath(QStringLiteral("dorvel-isp.log"));
        const QString target = dir.filePath(QStringLiteral("target"));
        QFile keep(target);
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.write("precious\n");
        keep.close();
        if (planted == QStringLiteral("link")) {
            QVERIFY(QFile::link(target, log));
        } else {
            // mkfifo returns 0 on success. Mode 0600 makes the FIFO readable and writable by its
            // owner only.
            QCOMPARE(::mkfifo(log.toLocal8Bit().constData(), 0600), 0);
        }
        SessionLogFile file(dir.path().toStdString());
        // A FIFO opened for writing blocks until a reader appears. The call returning at all shows
        // it was not opened that way.
        file.Write("Chip Erase OK!!");  // returns at once: a FIFO is not opened to wait
        QVERIFY(keep.open(QIODevice::ReadOnly));
        // The link's target still holds only its original text.
        QCOMPARE(keep.readAll(), QByteArray("precious\n"));
        QFileInfo info(log);
        // The planted link is left in place. A FIFO is never a symbolic link, so for that row this
        // checks false.
        QCOMPARE(info.isSymLink(), planted == QStringLiteral("link"));
    }

    void rollingAdvancesOnlyOnSuccess_data() {
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("count");
        QTest::newRow("success") << true << "00000006";
        QTest::newRow("failure") << false << "00000005";
    }
    void rollingAdvancesOnlyOnSuccess() {
        QFETCH(bool, success);
        QFETCH(QString, count);
        WindowBench bench;
        std::vector<uint8_t> programmed;
        // The fake session copies the image it was given into programmed, so the rolling value
        // written into the image can be read back.
        bench.services.runSession = test::FakeSession(success, nullptr, nullptr, &programmed);
        CKR8M631_ISPDlg& window = FileModeWindow(bench, "KR32M3x");
        const std::string ini = (bench.TempPath() + "/app.INI").toStdString();
        QFile file(QString::fromStdString(ini));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            "[Rolling Code]\nAddress=0x1000\nWord_Length=1\nCount=00000005\nStep=00000001\n");
        file.close();
        // An all-0xFF image makes the byte written at the INI's address stand out.
        window.m_load.image.Fill(0xFF);
        window.m_load.iniPath = ini;
        Control<QCheckBox>(window, kIdEnableRolling)->setChecked(true);
        window.OnStart();
        QVERIFY(bench.prompts.shown.empty());
        QVERIFY(WaitIdle(window));
        // The count before advancing, 00000005, is what the unit receives: the byte at Address
        // 0x1000 is 0x05 on either outcome.
        QCOMPARE(programmed.at(0x1000), uint8_t(0x05));
        // Only a success moves the file's count on by Step, from 00000005 to 00000006. A failure
        // leaves it at 00000005.
        QCOMPARE(IniFile::Load(ini).GetString("Rolling Code", "Count"), count.toStdString());
    }

    void workerMessages() {
        WindowBench bench;
        CKR8M631_ISPDlg& window = FileModeWindow(bench);
        window.OnIspStage(1);
        QCOMPARE(window.StageText(), QStringLiteral("Programming"));
        // Values 4 to 7 leave the previous stage text in place.
        window.OnIspStage(6);  // 4 to 7 are not stages
        QCOMPARE(window.StageText(), QStringLiteral("Programming"));
        // 8 masked to its low three bits is 0, so the text becomes "Chip Erasing".
        window.OnIspStage(8);  // only the low three bits count
        QCOMPARE(window.StageText(), QStringLiteral("Chip Erasing"));
        QCOMPARE(window.m_uiState,
                 uint8_t(0xF2 | kUiImageLoaded));  // the stage message leaves the state alone
        window.OnIspProgress(37);
        QCOMPARE(Control<QProgressBar>(window, kIdProgress)->value(), 37);
        // Worker log lines go to dorvel-isp.log in the log folder and never to the on-screen list.
        window.OnIspLog("Chip Erase OK!!");
        QFile log(QString::fromStdString(bench.services.logFolder) + "/dorvel-isp.log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("Chip Erase OK!!"));
        QCOMPARE(Control<QListWidget>(window, kIdLogList)->count(), 0);  // never shown
    }

    // ---- device presence ----

    void deviceChangeRules() {
        WindowBench bench;
        std::atomic<bool> release{false};
        // The session blocks until released, which keeps it running while a removal arrives below.
        bench.services.runSession = [&](IspSession& session, const SessionParams&) {
            while (!release.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            session.m_sink->Result(true);
        };
        bench.UsePackage("KR8M631", test::SkinIni("DeviceChangeCheck=1\n"));
        CKR8M631_ISPDlg& window = bench.Make();
        QVERIFY(window.OnInitDialog());
        QWidget* start = FindControl(&window, kIdStart);
        QVERIFY(!start->isEnabled());  // nothing attached at start
        // With device change checks on, start-up asks for a 3000 ms deferred wait as its last
        // deferred request.
        QCOMPARE(bench.deferred.back(), 3000);

        const std::string path = bench.backend.Attach(test::Interface(kProductVid, kProductPid));
        window.OnDeviceChange(kDeviceArrival);
        QVERIFY(start->isEnabled());
        // Only arrival and remove-complete events change Start. Any other event code is ignored.
        window.OnDeviceChange(0x0007);  // another event: nothing
        QVERIFY(start->isEnabled());

        // Ignored while a session runs.
        window.OnStart();
        QVERIFY(window.m_bSessionRunning);
        bench.backend.Detach(path);
        bench.deferred.clear();
        // A removal during a session schedules no deferred check at all.
        window.OnDeviceChange(kDeviceRemoveComplete);
        QVERIFY(bench.deferred.empty());
        release = true;
        QVERIFY(WaitIdle(window));

        // Once idle, the same removal, with the product already detached, disables Start.
        window.OnDeviceChange(kDeviceRemoveComplete);
        QVERIFY(!start->isEnabled());
    }

    void deviceChangeOff() {
        WindowBench bench;
        // With device change checks off, Start stays enabled even with nothing attached, and a
        // removal schedules no check.
        bench.UsePackage("KR8M631", test::SkinIni("DeviceChangeCheck=0\n"));
        CKR8M631_ISPDlg& window = bench.Make();
        QVERIFY(window.OnInitDialog());
        QVERIFY(FindControl(&window, kIdStart)->isEnabled());
        bench.deferred.clear();
        window.OnDeviceChange(kDeviceRemoveComplete);
        QVERIFY(bench.deferred.empty());
        QVERIFY(FindControl(&window, kIdStart)->isEnabled());
    }

    void alreadyUpdated_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("closes");
        QTest::newRow("same version") << 0x0109 << true;
        QTest::newRow("older") << 0x0108 << false;
    }
    void alreadyUpdated() {
        QFETCH(int, version);
        QFETCH(bool, closes);
        WindowBench bench;
        // The interface's release number is the version compared with the skin's CurVersion of
        // 0x0109.
        bench.backend.Attach(
            test::Interface(kProductVid, kProductPid, static_cast<uint16_t>(version)));
        bench.UsePackage("KR8M631", test::SkinIni("DeviceChangeCheck=1\nProgramOneTime=1\n"
                                                  "CurVersion=0x0109\n"));
        CKR8M631_ISPDlg& window = bench.Make();
        // An equal version means the product is already updated: start-up returns false, shows
        // "Already updated" and disables Start. The older 0x0108 goes on with no prompt.
        QCOMPARE(window.OnInitDialog(), !closes);
        QCOMPARE(FindControl(&window, kIdStart)->isEnabled(), !closes);
        if (closes) {
            QCOMPARE(bench.prompts.Texts(), std::vector<std::string>{"Already updated"});
            QCOMPARE(bench.prompts.shown[0].caption, std::string("Test Updater"));
        } else {
            QVERIFY(bench.prompts.shown.empty());
        }
    }

    void oneTimeLockSurvivesReplug() {
        WindowBench bench;
        bench.services.runSession = test::FakeSession(false);
        const std::string path =
            bench.backend.Attach(test::Interface(kProductVid, kProductPid, 0x0100));
        bench.UsePackage("KR8M631", test::SkinIni("DeviceChangeCheck=1\nProgramOneTime=1\n"
                                                  "CloseSetting=3\nCurVersion=0x0109\n"));
        CKR8M631_ISPDlg& window = bench.Make();
        QVERIFY(window.OnInitDialog());
        QWidget* start = FindControl(&window, kIdStart);
        QVERIFY(start->isEnabled());
        window.OnStart();
        // The lock is taken as Start begins, before the session ends.
        QVERIFY(!start->isEnabled());
        QVERIFY(window.m_bStartLocked);
        QVERIFY(WaitIdle(window));
        bench.backend.Detach(path);
        window.OnDeviceChange(kDeviceRemoveComplete);
        bench.backend.Attach(test::Interface(kProductVid, kProductPid, 0x0100));
        window.OnDeviceChange(kDeviceArrival);
        // Unplugging and plugging the product back in does not lift the one-time lock.
        QVERIFY(!start->isEnabled());
    }

    void deviceKindRadios() {
        WindowBench bench;
        CKR8M631_ISPDlg& window = FileModeWindow(bench);
        auto* vid = Control<QLineEdit>(window, kIdVid);
        window.OnCustomerDeviceRadio();
        QVERIFY(vid->isEnabled());
        vid->setText("1111");
        // Switching back to the ISP radio disables the VID box and restores the product's VID over
        // the typed "1111".
        window.OnIspDeviceRadio();
        QVERIFY(!vid->isEnabled());
        QCOMPARE(vid->text(), QStringLiteral("2E7B"));
    }

    void checkDeviceOnlyInPackageMode() {
        // File mode: a product that would answer the query is never asked.
        WindowBench bench;
        auto device = std::make_shared<sim::ScriptedDevice>();
        // The scripted device expects one Set report and answers one Get report. Any exchange
        // would raise its Set and Get counts above zero.
        device
            ->Then(sim::ScriptedDevice::Step::Set({0xAA, 0x55, 0xA5, 0x5A, 0xFF, 0x00, 0x33, 0x01}))
            .Then(sim::ScriptedDevice::Step::Get({0x34, 0x12}));
        sim::SimInterface iface = test::Interface(kProductVid, kProductPid);
        iface.device = device;
        bench.backend.Attach(iface);
        CKR8M631_ISPDlg& window = bench.Make();
        QVERIFY(window.OnInitDialog());
        QVERIFY(!window.m_bPackageMode);
        window.OnCheckDevice();
        // In file mode OnCheckDevice talks to nothing and leaves the shown VID and the revision
        // empty.
        QCOMPARE(device->SetCount() + device->GetCount(), 0);
        QVERIFY(window.m_strShownVid.empty());
        QVERIFY(Control<QLineEdit>(window, kIdShownRev)->text().isEmpty());

        WindowBench package;
        package.backend.Attach(test::Interface(kProductVid, kProductPid, 0x100, 8));
        package.UsePackage("KR8M631", test::SkinIni());
        CKR8M631_ISPDlg& packaged = package.Make();
        QVERIFY(packaged.OnInitDialog());
        // An interface with no script answers nothing, so the shown texts end up empty.
        packaged.OnCheckDevice();  // an interface that answers nothing: texts cleared
        QVERIFY(packaged.m_strShownVid.empty());
        QVERIFY(Control<QLineEdit>(packaged, kIdShownRev)->text().isEmpty());
    }

    void checkDeviceShowsTheAnswer_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("rev");
        // The first answer byte is the low byte of the revision. The high byte is printed without
        // padding and dropped when it is zero, so 34 12 gives 0x1234, 05 00 gives 0x05 and 09 01
        // gives 0x109.
        QTest::newRow("two bytes") << QByteArray("\x34\x12", 2) << "0x1234";
        QTest::newRow("one digit pair") << QByteArray("\x05\x00", 2) << "0x05";
        QTest::newRow("three digits") << QByteArray("\x09\x01", 2) << "0x109";
    }
    void checkDeviceShowsTheAnswer() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, rev);
        WindowBench bench;
        auto device = std::make_shared<sim::ScriptedDevice>();
        device
            ->Then(sim::ScriptedDevice::Step::Set({0xAA, 0x55, 0xA5, 0x5A, 0xFF, 0x00, 0x33, 0x01}))
            .Then(sim::ScriptedDevice::Step::Get({uint8_t(answer[0]), uint8_t(answer[1])}));
        sim::SimInterface iface = test::Interface(kProductVid, kProductPid);
        iface.device = device;
        bench.backend.Attach(iface);
        bench.UsePackage("KR8M631", test::SkinIni());
        CKR8M631_ISPDlg& window = bench.Make();
        QVERIFY(window.OnInitDialog());
        window.OnCheckDevice();
        // The scripted device records any exchange that differs from its script. An empty list
        // means the query matched it.
        QVERIFY(device->Errors().empty());
        QCOMPARE(Control<QLineEdit>(window, kIdShownVid)->text(), QStringLiteral("0x2E7B"));
        QCOMPARE(Control<QLineEdit>(window, kIdShownPid)->text(), QStringLiteral("0x9423"));
        QCOMPARE(Control<QLineEdit>(window, kIdShownRev)->text(), rev);
        // The bench's waiter records each wait, and the check must have spun for 10 ms at least
        // once.
        bool spun10 = false;
        for (const auto& wait : bench.waiter.Waits()) {
            spun10 |= wait.kind == RecordingWaiter::Kind::kSpin && wait.ms == 10;
        }
        QVERIFY(spun10);
    }

    void permissionDeniedIsExplained() {
        WindowBench bench;
        sim::SimInterface iface = test::Interface(kProductVid, kProductPid);
        // The interface is present but cannot be opened. Start reports the device as missing, then
        // explains the permission, naming the udev rule.
        iface.access = HidOpenStatus::kPermissionDenied;
        bench.backend.Attach(iface);
        CKR8M631_ISPDlg& window = bench.Make();
        window.OnInitDialog();
        window.m_fileChipName = "KR8M631";
        window.m_uiState |= kUiImageLoaded;
        window.m_load.chipName = "KR8M631";
        window.OnStart();
        QCOMPARE(bench.prompts.shown.size(), size_t(2));
        QCOMPARE(bench.prompts.shown[0].text, std::string("Can't Find USB HID Device!!"));
        QVERIFY(bench.prompts.shown[1].text.find(kUdevRuleName) != std::string::npos);
    }

    void dragByFreePoint() {
        WindowBench bench;
        CKR8M631_ISPDlg& window = FileModeWindow(bench);
        window.move(100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint before = window.pos();
        // This point is empty in the template layout, so the press reaches the window itself
        // rather than a control.
        const QPoint free(200, 150);  // nothing there in the template layout
        QVERIFY(window.childAt(free) == nullptr);
        QTest::mousePress(&window, Qt::LeftButton, {}, free);
        // The move reports the left button held. The window then follows the pointer by the same
        // offset, (30, 20).
        QMouseEvent move(QEvent::MouseMove, QPointF(free + QPoint(30, 20)),
                         QPointF(window.mapToGlobal(free + QPoint(30, 20))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &move);
        QCOMPARE(window.pos(), before + QPoint(30, 20));

        // Once released, and after a click with no motion, nothing follows the pointer, whatever
        // buttons a later move reports.
        QTest::mouseRelease(&window, Qt::LeftButton, {}, free + QPoint(30, 20));
        QTest::mouseClick(&window, Qt::LeftButton, {}, free);
        const QPoint after = window.pos();
        // Both a stale move that still reports the left button and a move with no buttons must
        // leave the window where it is.
        for (const Qt::MouseButtons held : {Qt::MouseButtons(Qt::LeftButton), {Qt::NoButton}}) {
            QMouseEvent stale(QEvent::MouseMove, QPointF(free + QPoint(40, 30)),
                              QPointF(window.mapToGlobal(free + QPoint(40, 30))), Qt::NoButton,
                              held, Qt::NoModifier);
            QApplication::sendEvent(&window, &stale);
            QCOMPARE(window.pos(), after);
        }
    }

    // ---- Load File, dialogs ----

    void loadBinFile() {
        WindowBench bench;
        CKR8M631_ISPDlg& window = FileModeWindow(bench);
        const QString bin = bench.TempPath() + "/app.bin";
        QFile file(bin);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The 100-byte image of 0x11 shows up as the first loaded byte once the chip has been
        // chosen.
        file.write(QByteArray(100, '\x11'));
        file.close();
        bench.prompts.files = {bin.toStdString()};
        int row = 0;  // the first 32-bit chip in the list
        // The scan finds the first name whose table row is a 32-bit chip. It has no bound, so the
        // name table must hold one. The list in the dialog is assumed to follow the name table's
        // order.
        while (g_targetChips[g_chipNames[row].row].familyType != kFamily32Bit) {
            ++row;
        }
        test::ModalAnswerer answer([&](QWidget*) {
            QListWidget* list = window.ChipList().List();
            // A double click on the item picks the chip and closes the modal list.
            const QPoint centre = list->visualItemRect(list->item(row)).center();
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
        });
        window.OnLoadFile();
        QVERIFY(answer.Answered());
        QCOMPARE(window.m_fileChipName, std::string(g_chipNames[row].name));
        QVERIFY(window.m_uiState & kUiImageLoaded);
        QCOMPARE(window.m_load.image[0], uint8_t(0x11));
        QVERIFY(Control<QAbstractButton>(window, kIdCs1)->isEnabled());
        // The INI path is the image's own path with an .INI extension, in the same folder.
        QCOMPARE(window.m_load.iniPath, (bench.TempPath() + "/app.INI").toStdString());
        // Each CS radio sets its level.
        Control<QAbstractButton>(window, kIdCs3)->click();
        QCOMPARE(window.m_load.codeSecurity, uint8_t(3));
    }

    void aboutBox() {
        WindowBench bench;
        CKR8M631_ISPDlg& window = FileModeWindow(bench);
        QString title;
        test::ModalAnswerer answer([&](QWidget* modal) {
            title = modal->windowTitle();
            qobject_cast<QDialog*>(modal)->accept();
        });
        window.OnSysCommand(kAboutCommand);
        // The About box is opened through the system command and answered by accepting it.
        QCOMPARE(title, QStringLiteral("About DORVEL USB MCU ISP Tool for ICE only"));
    }

    void rollingCodeDialog_data() {
        QTest::addColumn<int>("familyType");
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QStringList>("labels");
        // Two 8-bit words give two groups of four digits. Count 1234 is padded to 00001234, and
        // the highest address, 0x0201, is shown first.
        QTest::newRow("8-bit, two words")
            << 0 << "Address=0x0200\nWord_Length=2\nCount=1234\nStep=1\n"
            << QStringList{"0000", "1234"} << QStringList{"0x0201", "0x0200"};
        // Address 16 is decimal, that is 0x10. Three bytes keep the last six digits of ABCDEF01,
        // which gives CD, EF and 01 at 0x12, 0x11 and 0x10.
        QTest::newRow("8051, three bytes, step")
            << 2 << "Address=16\nByte_Length=3\nCount=ABCDEF01\nStep=1\n"
            << QStringList{"CD", "EF", "01"} << QStringList{"0x0012", "0x0011", "0x0010"};
    }
    void rollingCodeDialog() {
        QFETCH(int, familyType);
        QFETCH(QString, ini);
        QFETCH(QStringList, values);
        QFETCH(QStringList, labels);
        QTemporaryDir dir;
        const std::string path = (dir.path() + "/fw.INI").toStdString();
        QFile file(QString::fromStdString(path));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(("[Rolling Code]\n" + ini).toUtf8());
        file.close();
        test::ScriptedPrompts prompts;
        CRollingCodeDlg dialog(familyType, path, prompts);
        QCOMPARE(dialog.Groups(), int(values.size()));
        for (int g = 0; g < int(values.size()); ++g) {
            QCOMPARE(dialog.ValueBox(g)->text(), values[g]);
            QCOMPARE(dialog.AddressLabel(g)->text(), labels[g]);
        }
        // The box just after the last group is hidden, so only Groups() boxes show.
        QVERIFY(dialog.ValueBox(int(values.size()))->isHidden());
        dialog.OnOk();
        const IniFile written = IniFile::Load(path);
        // Exactly W digits go back, the step padded like the value.
        QCOMPARE(QString::fromStdString(written.GetString("Rolling Code", "Count")),
                 values.join(QString()));
        QCOMPARE(written.GetString("Rolling Code", "Step").size(), size_t(values.join("").size()));
    }

    void rollingCodeDialog32BitTyping() {
        QTemporaryDir dir;
        const std::string path = (dir.path() + "/fw.INI").toStdString();
        QFile file(QString::fromStdString(path));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Rolling Code]\nAddress=0x1000\nWord_Length=1\nCount=\nStep=\n");
        file.close();
        test::ScriptedPrompts prompts;
        // Family type 1 with one word gives a single group. A typed 7 is saved padded to eight
        // digits.
        CRollingCodeDlg dialog(1, path, prompts);
        dialog.ValueBox(0)->clear();
        QTest::keyClicks(dialog.ValueBox(0), "7");
        dialog.OnOk();
        QCOMPARE(IniFile::Load(path).GetString("Rolling Code", "Count"), std::string("00000007"));
    }

    void sessionAgainstSimulator_data() {
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("spec");
        QTest::addColumn<bool>("success");
        QTest::newRow("8-bit") << "KR8M631"
                               << "" << true;
        QTest::newRow("32-bit") << "KR32M3x"
                                << "" << true;
        // The spec string configures the simulator. With refuse=0x04 the device refuses the erase,
        // and the session must end in failure.
        QTest::newRow("device refuses the erase") << "KR8M631"
                                                  << "refuse=0x04" << false;
    }
    void sessionAgainstSimulator() {
        QFETCH(QString, chip);
        QFETCH(QString, spec);
        QFETCH(bool, success);
        WindowBench bench;
        std::string error;
        // Create returns null and fills error when the spec is refused. The window then uses the
        // simulator's backend in place of the bench's own.
        std::unique_ptr<SimulatedDevice> simulator =
            SimulatedDevice::Create(spec.toStdString(), error);
        QVERIFY2(simulator != nullptr, error.c_str());
        bench.services.simulator = simulator.get();
        bench.services.backend = &simulator->Backend();
        CKR8M631_ISPDlg& window = bench.Make();
        QVERIFY(window.OnInitDialog());
        window.m_fileChipName = chip.toStdString();
        window.m_uiState |= kUiImageLoaded;
        window.m_load.chipName = chip.toStdString();
        window.m_load.chipIndex = FindChipRow(window.m_load.chipName.c_str());
        // The image carries the chip's version stamp, as StampVersion writes it, before Start
        // sends it to the simulator.
        StampVersion(window.m_load.image, window.m_load.chipIndex);
        QSignalSpy stages(&window, &CKR8M631_ISPDlg::StageShown);
        QSignalSpy progress(Control<QProgressBar>(window, kIdProgress),
                            &QProgressBar::valueChanged);
        window.OnStart();
        QVERIFY(bench.prompts.shown.empty());
        QVERIFY(window.m_bSessionRunning);
        QVERIFY(WaitIdle(window, 60000));
        // On an unexpected failure the session log is printed, so the reason appears in the test
        // output before the comparison fails.
        if (window.ProgramMessage() != QStringLiteral("Program successfully") && success) {
            QFile dump(QString::fromStdString(bench.services.logFolder) + "/dorvel-isp.log");
            dump.open(QIODevice::ReadOnly);
            qWarning("%s", dump.readAll().constData());
        }
        QCOMPARE(window.ProgramMessage(),
                 success ? QStringLiteral("Program successfully") : QStringLiteral("Program fail"));
        if (success) {
            QVERIFY(stages.count() >= 2);
            // A successful session shows stage 0, erasing, first and stage 1, programming, last,
            // and moves the bar at least three times before it reaches 100.
            QCOMPARE(stages.first().first().toInt(), 0);  // erasing first, then programming
            QCOMPARE(stages.last().first().toInt(), 1);
            QVERIFY(progress.count() > 2);
            QCOMPARE(Control<QProgressBar>(window, kIdProgress)->value(), 100);
        }
        QFile log(QString::fromStdString(bench.services.logFolder) + "/dorvel-isp.log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        // Both outcomes end the log with the session's total time.
        QVERIFY(log.readAll().contains("Total Time = "));
        // The window is destroyed here, while the simulator it uses still exists. The simulator is
        // declared after the bench, so it would otherwise be destroyed first.
        bench.window.reset();
    }

    // ---- closing during a session ----

    void closeDuringSession_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("stop") << true;
        QTest::newRow("keep running") << false;
    }
    void closeDuringSession() {
        QFETCH(bool, confirm);
        WindowBench bench;
        std::atomic<bool> release{false};
        std::atomic<int> reports{0};
        bench.services.runSession = [&](IspSession& session, const SessionParams&) {
            // The session reports progress until it is released or a stop is requested, and then
            // returns a failure.
            for (int i = 0; !release.load() && !session.StopRequested(); i = (i + 1) % 100) {
                SetProgress(session, i);
                ++reports;
            }
            session.m_sink->Result(false);
        };
        CKR8M631_ISPDlg& window = FileModeWindow(bench);
        window.show();
        window.OnStart();
        // Waiting for more than five reports makes sure the worker is running before the close.
        QVERIFY(QTest::qWaitFor([&] { return reports.load() > 5; }, 5000));
        bench.prompts.yesNo = {confirm};
        // Closing during a session asks one yes/no question. Yes stops the worker and hides the
        // window; No keeps both until the session ends.
        window.done(QDialog::Accepted);
        QCOMPARE(bench.prompts.shown.size(), size_t(1));
        QCOMPARE(bench.prompts.shown[0].kind, std::string("yesno"));
        QCOMPARE(window.isVisible(), !confirm);
        QCOMPARE(window.WorkerActive(), !confirm);
        if (!confirm) {
            release = true;
            QVERIFY(WaitIdle(window));
        }
        // Destroying the window with no worker left must not block.
        bench.window.reset();  // destroyed with nothing left running
        // The short wait lets posted calls that are still queued for the gone window be dropped.
        QTest::qWait(20);      // queued calls for the gone window are dropped, not run
    }

    void destroyedWhileRunning() {
        // A session that would run for seconds more unless it is stopped: the window's
        // destruction must stop it and wait for it, never leave its worker to report into a
        // window that is gone, nor wait for it to end on its own.
        WindowBench bench;
        std::atomic<int> reports{0};
        std::atomic<bool> stoppedByRequest{false};
        std::atomic<bool> ended{false};
        bench.services.runSession = [&](IspSession& session, const SessionParams&) {
            // Without a stop request the loop would run for five seconds. A quick end can then
            // only mean the request was seen.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!session.StopRequested() && std::chrono::steady_clock::now() < giveUp) {
                SetStage(session, 1);
                ++reports;
            }
            stoppedByRequest = session.StopRequested();
            session.m_sink->Result(false);
            ended = true;
        };
        CKR8M631_ISPDlg& window = FileModeWindow(bench);
        window.OnStart();
        QVERIFY(QTest::qWaitFor([&] { return reports.load() > 3; }, 5000));
        QVERIFY(!ended.load());
        // Destruction must request the stop and join the worker. Both flags are set when the reset
        // returns.
        bench.window.reset();
        QVERIFY(ended.load());  // the worker has ended before the window is gone
        QVERIFY(stoppedByRequest.load());
        // The result the worker queued was for the gone window: it is dropped, not run.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // The session log says the window's closing stopped the session, as its last line.
        QFile log(QString::fromStdString(bench.services.logFolder) + "/dorvel-isp.log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        // Trimming first drops the final newline, so the last element is the last real line of the
        // log.
        const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
        QVERIFY2(lines.back().endsWith(window_texts::kStoppedLine), lines.back().constData());
    }
};

// QTEST_MAIN provides main(), with the QApplication that the window tests need.
QTEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
