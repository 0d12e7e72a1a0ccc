// A package whose settings lack texts, places or pictures still opens a usable window: each
// missing value falls back to the window's own (template places, start texts, a readable default
// look), the session log names what was missing, and hostile pictures are refused before they
// are decoded. Also the program's icon on the window and the about box.
#include <minizip/zip.h>
#include <QEventLoop>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>

#include "config/skin_picture_check.h"
#include "gui_test_util.h"
#include "ui/app_icon.h"
#include "ui/controls.h"
#include "ui/skin_picture.h"
#include "window_fixture.h"

using namespace dorvel;
using dorvel::test::WindowBench;

namespace {

// Vendor and product numbers for the attached fake interface; each test that needs a device
// attached uses them, so the window sees a known product.
constexpr uint16_t kProductVid = 0x2E7B;
constexpr uint16_t kProductPid = 0x9423;

// A settings archive of the given entries ("Settings\..." names), whatever they hold; unlike the
// packing step it may lack UISettings.ini.
std::vector<uint8_t> ZipEntries(const QString& scratch,
                                const std::vector<std::pair<std::string, QByteArray>>& entries) {
    // Build the archive in the bench's scratch folder; the bytes are then read back so the caller
    // gets the archive as a resource blob, not a file.
    const QString path = scratch + QStringLiteral("/settings.zip");
    zipFile zip = zipOpen64(path.toLocal8Bit().constData(), APPEND_STATUS_CREATE);
    for (const auto& [name, bytes] : entries) {
        zip_fileinfo info{};
        // A zeroed zip_fileinfo gives each entry no date or attributes; names are stored as given,
        // backslashes included, because that is the form the settings loader is fed in these
        // tests.
        zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION);
        // The whole entry is written in one call; the cast to unsigned matches minizip's length
        // type, which is fine for the small pictures and ini used here.
        zipWriteInFileInZip(zip, bytes.constData(), static_cast<unsigned>(bytes.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    // Read the finished archive back in full; the returned vector is what resources.Set expects
    // for kResourceSettings.
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray all = file.readAll();
    return std::vector<uint8_t>(all.begin(), all.end());
}

QByteArray SourceFile(const char* relative) {
    // The path is resolved against the source tree, so the sample skin pictures are the checked-in
    // ones, not copies in the build folder.
    QFile file(QString::fromStdString(test::SourcePath(relative)));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// The sample skin's pictures as archive entries, less those named in `leaveOut`.
std::vector<std::pair<std::string, QByteArray>> SkinPictures(const QStringList& leaveOut = {}) {
    std::vector<std::pair<std::string, QByteArray>> entries;
    for (const char* name : {"background.bmp", "start.bmp", "start_mo.bmp", "start_d.bmp",
                             "Exit.bmp", "Exit_mo.bmp"}) {
        // Case-insensitive, so leaving out "Start.bmp" also drops "start.bmp"; with an empty list
        // every one of the six pictures is packed.
        if (!leaveOut.contains(QString::fromLatin1(name), Qt::CaseInsensitive)) {
            entries.push_back({std::string("Settings\\Image\\") + name,
                               SourceFile((std::string("examples/skin/Image/") + name).c_str())});
        }
    }
    return entries;
}

// A 24-bit bitmap header that claims `width` x `height` over a few bytes of pixels.
QByteArray ClaimingBitmap(int32_t width, int32_t height) {
    // 54 header bytes (14 file header + 40 info header, as the BMP format lays them out) plus only
    // 16 pixel bytes, each 0x40, so any claimed size above a few pixels is short of data.
    QByteArray bytes(54 + 16, '\x40');
    // Writes `value` little-endian over `size` bytes at offset `at`, the byte order BMP headers
    // use.
    const auto put = [&](int at, uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            bytes[at + i] = static_cast<char>(value >> (8 * i));
        }
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    // File size field is the real 70 bytes, not what width x height would need, so the header is
    // self-consistent and only the pixel data is short.
    put(2, static_cast<uint32_t>(bytes.size()), 4);
    put(6, 0, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    // Width and height go in as raw 32-bit patterns: -5 becomes 0xFFFFFFFB, which a reader taking
    // the field as signed sees as -5 again.
    put(18, static_cast<uint32_t>(width), 4);
    put(22, static_cast<uint32_t>(height), 4);
    put(26, 1, 2);
    // 24 bits per pixel with no compression (offset 30 = 0): a 64 x 64 picture then needs 64 rows
    // of 192 bytes, 12288 bytes in all, against the 16 present, which is the "cut short" case.
    put(28, 24, 2);
    put(30, 0, 4);
    return bytes;
}

QString LogText(const WindowBench& bench) {
    // The session log the window writes under the bench's log folder; the tests search it for the
    // names of missing keys and pictures.
    QFile log(QString::fromStdString(bench.services.logFolder) + "/dorvel-isp.log");
    log.open(QIODevice::ReadOnly);
    return QString::fromUtf8(log.readAll());
}

// Start, Exit and the bar can be seen and used: each has a size, lies inside the window and
// covers none of the others.
void VerifyUsableControls(CKR8M631_ISPDlg& window) {
    // Controls must lie wholly inside the window's own rectangle, in the same coordinates as their
    // geometry().
    const QRect inside = window.rect();
    const std::pair<int, const char*> controls[] = {
        {kIdStart, "Start"}, {kIdExit, "Exit"}, {kIdProgress, "bar"}};
    // Every ordered pair is checked, so each overlap is reported twice, once under each name; a
    // failing QVERIFY2 here leaves only this helper, and the calling test carries on after it.
    for (const auto& [id, name] : controls) {
        const QRect r = FindControl(&window, id)->geometry();
        QVERIFY2(r.width() > 0 && r.height() > 0, name);
        QVERIFY2(inside.contains(r), name);
        for (const auto& [other, otherName] : controls) {
            if (other != id) {
                QVERIFY2(!r.intersects(FindControl(&window, other)->geometry()),
                         qPrintable(QStringLiteral("%1 / %2").arg(name, otherName)));
            }
        }
    }
}

// Starts a session that succeeds and waits for its end.
bool RunSuccessfulSession(CKR8M631_ISPDlg& window) {
    // Callers set services.runSession to a fake that succeeds before calling this; WaitIdle
    // reports whether the session ended in time.
    window.OnStart();
    return test::WaitIdle(window);
}

}  // namespace

// Each private slot builds its own WindowBench, so packages, resources and logs do not carry over
// from one test to the next.
class SettingsFallbackTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(test::HaveRealFont()); }

    // ---- missing settings ----

    void packageWithoutSettingsFile() {
        WindowBench bench;
        // No ini is given to the package, yet the settings resource still holds the sample
        // pictures, so the window is skinned while every place and text must come from fallbacks.
        bench.UsePackage("KR8M631", std::nullopt);
        bench.resources.Set(kResourceSettings, ZipEntries(bench.TempPath(), SkinPictures()));
        bench.services.runSession = test::FakeSession(true);
        bench.backend.Attach(test::Interface(kProductVid, kProductPid));
        CKR8M631_ISPDlg& window = bench.Make();
        QVERIFY(window.OnInitDialog());
        QVERIFY(window.IsSkinned());
        VerifyUsableControls(window);
        // With every place taken from the template, the texts do not pile up either.
        const int texts[] = {kIdProgramMessage, kIdWarning1, kIdWarning2, kIdProgress, kIdStart};
        // Compares the message, both warnings, the bar and Start pairwise, since template places
        // could stack texts even where Start, Exit and the bar are apart.
        for (int a : texts) {
            for (int b : texts) {
                if (a != b) {
                    QVERIFY(!FindControl(&window, a)
                                 ->geometry()
                                 .intersects(FindControl(&window, b)->geometry()));
                }
            }
        }
        QCOMPARE(FindControlAs<CButtonEx>(&window, kIdStart)->Caption(), QStringLiteral("Start"));
        // Before a session the message shows the start text; after a successful fake session it
        // must show the fallback success text.
        QCOMPARE(window.ProgramMessage(), QStringLiteral("ISP Program"));
        QVERIFY(RunSuccessfulSession(window));
        QCOMPARE(window.ProgramMessage(), QStringLiteral("Program successfully"));

        const QString log = LogText(bench);
        QVERIFY2(log.contains(QStringLiteral("no UISettings.ini")), qPrintable(log));
        // Each key is named in the log as Section/Key, the form the fallback reports use.
        for (const char* key :
             {"StartButtonInfo/StartY", "StartButtonInfo/Width", "ExitButtonInfo/Height",
              "ProgressInfo/Width", "UISettings/ISPSuccessMSG", "UISettings/StartButtonString"}) {
            QVERIFY2(log.contains(QString::fromLatin1(key)), key);
        }
    }

    // A package packed without settings has no title of its own: its first line names the chip
    // it programs, never the template's placeholder.
    void packageWithoutSettingsNamesItsChip() {
        WindowBench bench;
        bench.UsePackage("KR8M631", std::nullopt);
        bench.backend.Attach(test::Interface(kProductVid, kProductPid));
        CKR8M631_ISPDlg& window = bench.Make();
        QVERIFY(window.OnInitDialog());
        QVERIFY(window.m_bPackageMode);
        // The title is read from the control itself, after OnInitDialog has filled it.
        const QString line = FindControlAs<CTransparentStatic>(&window, kIdTitle)->text();
        QVERIFY2(line.contains(QStringLiteral("KR8M631")), qPrintable(line));
        QVERIFY2(!line.contains(QStringLiteral("Static")), qPrintable(line));
    }

    void packageWithKeysMissing_data() {
        // Each cut string must match the sample ini exactly, newlines included; only its first
        // match is removed.
        QTest::addColumn<QStringList>("cut");  // lines taken out of the sample settings
        QTest::addColumn<QStringList>("logged");
        QTest::newRow("Start places")
            << QStringList{"StartY=225\n", "Width=162\n", "Height=47\n"}
            << QStringList{"StartButtonInfo/StartY", "StartButtonInfo/Height"};
        // Whole sections are cut here, so the log must name keys of the sections that are gone.
        QTest::newRow("Exit and bar sections")
            << QStringList{"[ExitButtonInfo]\nStartX=516\nStartY=0\nWidth=16\nHeight=16\n",
                           "[ProgressInfo]\nStartX=30\nStartY=190\nWidth=472\nHeight=20\n"}
            << QStringList{"ExitButtonInfo/StartX", "ProgressInfo/Height"};
        QTest::newRow("every place")
            << QStringList{"[StartButtonInfo]\nStartY=225\nWidth=162\nHeight=47\n",
                           "[ExitButtonInfo]\nStartX=516\nStartY=0\nWidth=16\nHeight=16\n",
                           "[ProgressInfo]\nStartX=30\nStartY=190\nWidth=472\nHeight=20\n",
                           "[ProgramMessageInfo]\nStartX=40\nStartY=46\n",
                           "[WarningMessage1Info]\nStartX=17\nStartY=150\n",
                           "[WarningMessage2Info]\nStartX=27\nStartY=100\n"}
            << QStringList{"ProgramMessageInfo/StartY", "WarningMessage2Info/StartX"};
        QTest::newRow("texts") << QStringList{"ISPSuccessMSG=Program successfully\n",
                                              "StartButtonString=Start\n",
                                              "ISPProgramText=Press Start\n"}
                               << QStringList{"UISettings/ISPSuccessMSG",
                                              "UISettings/StartButtonString"};
    }
    void packageWithKeysMissing() {
        QFETCH(QStringList, cut);
        QFETCH(QStringList, logged);
        // Start from the sample ini and erase each cut line; the QVERIFY2 fails the row if the
        // sample no longer holds that text, instead of testing an unchanged ini.
        std::string ini = test::SkinIni();
        for (const QString& line : cut) {
            const size_t at = ini.find(line.toStdString());
            QVERIFY2(at != std::string::npos, qPrintable(line));
            ini.erase(at, static_cast<size_t>(line.size()));
        }
        WindowBench bench;
        bench.UsePackage("KR8M631", ini);
        bench.services.runSession = test::FakeSession(true);
        bench.backend.Attach(test::Interface(kProductVid, kProductPid));
        CKR8M631_ISPDlg& window = bench.Make();
        QVERIFY(window.OnInitDialog());
        VerifyUsableControls(window);
        QCOMPARE(FindControlAs<CButtonEx>(&window, kIdStart)->Caption(), QStringLiteral("Start"));
        // Whatever text fell back, the message is not left empty before the session.
        QVERIFY(!window.ProgramMessage().isEmpty());
        QVERIFY(RunSuccessfulSession(window));
        QCOMPARE(window.ProgramMessage(), QStringLiteral("Program successfully"));
        const QString log = LogText(bench);
        for (const QString& key : logged) {
            QVERIFY2(log.contains(key), qPrintable(key + "\n" + log));
        }
        // The ini itself is present in every row, so the missing-file report must not appear.
        QVERIFY(!log.contains(QStringLiteral("no UISettings.ini")));
        // No row cuts ISPFailMSG, so its name in the log would mean a present key was reported as
        // missing.
        QVERIFY2(!log.contains(QStringLiteral("UISettings/ISPFailMSG")), qPrintable(log));
    }

    // A key that is there is the package author's choice, even 0 or an empty text.
    void presentKeysKeepTheirValues() {
        std::string ini = test::SkinIni();
        // 31 is the length of the replaced text (11 + 10 + 10 characters); StartX is untouched,
        // which is why Start keeps x = 267 in the check below with zero y, width and height.
        ini.replace(ini.find("StartY=225\nWidth=162\nHeight=47\n"), 31,
                    "StartY=0\nWidth=0\nHeight=0\n");
        // 35 characters: "ISPSuccessMSG=" (14), the 20-character text and the newline; the key
        // stays with an empty value.
        ini.replace(ini.find("ISPSuccessMSG=Program successfully\n"), 35, "ISPSuccessMSG=\n");
        WindowBench bench;
        bench.UsePackage("KR8M631", ini);
        CKR8M631_ISPDlg& window = bench.Make();
        QVERIFY(window.OnInitDialog());
        QCOMPARE(FindControl(&window, kIdStart)->geometry(), QRect(267, 0, 0, 0));
        QCOMPARE(window.m_settings.successMsg, std::string());
        // Zero values are taken as given, so nothing about StartButtonInfo is logged as missing.
        QVERIFY(!LogText(bench).contains(QStringLiteral("StartButtonInfo")));
    }

    // ---- pictures ----

    void hostilePicturesAreRefusedBeforeDecoding_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("problem");
        // 30000 x 30000 at 24 bits would need about 2.7 GB; the expected problem text repeats the
        // claimed size.
        QTest::newRow("30000 x 30000") << ClaimingBitmap(30000, 30000) << "30000 x 30000";
        QTest::newRow("8193 x 2") << ClaimingBitmap(8193, 2) << "8193 x 2";
        // A negative width must be caught as an empty size rather than reaching the decoder.
        QTest::newRow("negative width") << ClaimingBitmap(-5, 5) << "empty size";
        QTest::newRow("garbage") << QByteArray("no picture at all") << "cannot be decoded";
        QTest::newRow("cut short") << ClaimingBitmap(64, 64) << "cut short";
    }
    void hostilePicturesAreRefusedBeforeDecoding() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const QString path = dir.path() + "/picture.bmp";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        // Without the decoder's own allocation limit, only the header check stands between the
        // file and an allocation of gigabytes.
        const int limit = QImageReader::allocationLimit();
        // 0 turns off Qt's own allocation limit; it is set back right after the load, with no
        // check in between, so later tests keep the previous limit.
        QImageReader::setAllocationLimit(0);
        const SkinPicture picture = LoadSkinPicture(path.toStdString());
        QImageReader::setAllocationLimit(limit);
        QVERIFY(picture.image.isNull());
        QVERIFY2(QString::fromStdString(picture.problem).contains(problem),
                 picture.problem.c_str());
    }

    void goodPicturesAreDecoded() {
        QTemporaryDir dir;
        const QString path = dir.path() + "/big.bmp";
        // 1067 x 587 in RGB32 is about 2.5 MB, large but real, and must load with no problem
        // recorded.
        QImage large(1067, 587, QImage::Format_RGB32);  // a skin for twice the design size
        large.fill(Qt::darkBlue);
        QVERIFY(large.save(path, "BMP"));
        const SkinPicture picture = LoadSkinPicture(path.toStdString());
        QCOMPARE(picture.image.size(), QSize(1067, 587));
        QVERIFY(picture.problem.empty());
        const QString png = dir.path() + "/start.bmp";  // another format under a bitmap's name
        QVERIFY(large.copy(0, 0, 20, 10).save(png, "PNG"));
        // The PNG under a .bmp name still loads at 20 x 10, so the format is taken from the
        // content, not the file suffix.
        QCOMPARE(LoadSkinPicture(png.toStdString()).image.size(), QSize(20, 10));
    }

    // Without its pictures the window is light with dark texts and buttons that show as buttons.
    void missingPicturesGiveTheDefaultLook_data() {
        QTest::addColumn<bool>("absurdBackground");
        QTest::newRow("no pictures at all") << false;
        QTest::newRow("an absurd background, no buttons") << true;
    }
    void missingPicturesGiveTheDefaultLook() {
        QFETCH(bool, absurdBackground);
        WindowBench bench;
        bench.UsePackage("KR8M631", std::nullopt);
        // The archive carries the full sample ini but no pictures, or only a background whose
        // header claims 30000 x 30000.
        std::vector<std::pair<std::string, QByteArray>> entries = {
            {"Settings\\UISettings.ini", QByteArray::fromStdString(test::SkinIni())}};
        if (absurdBackground) {
            entries.push_back({"Settings\\Image\\background.bmp", ClaimingBitmap(30000, 30000)});
        }
        bench.resources.Set(kResourceSettings, ZipEntries(bench.TempPath(), entries));
        CKR8M631_ISPDlg& window = bench.Make();
        QVERIFY(window.OnInitDialog());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage shot = window.grab().toImage();
        // The background is light and the texts drawn on it are dark.
        QVERIFY(QColor(shot.pixel(5, window.height() / 2)).lightness() > 160);
        auto* message = FindControlAs<CTransparentStatic>(&window, kIdProgramMessage);
        QVERIFY(message->TextColour().lightness() < 100);
        QVERIFY(FindControlAs<CTransparentStatic>(&window, kIdTitle)->TextColour().lightness() <
                100);
        // Start draws a panel; Exit says what it is.
        auto* start = FindControlAs<CButtonEx>(&window, kIdStart);
        QVERIFY(!start->HasPicture());
        QVERIFY(start->StateColourAt(CButtonEx::kForegroundOut).lightness() < 100);
        // The settings size Exit for a 16 x 16 picture; its caption needs more, inside the window.
        auto* exit = FindControlAs<QPushButton>(&window, kIdExit);
        QCOMPARE(exit->text(), QStringLiteral("Exit"));
        // Exit is grown at least to its size hint so its caption fits, while the next check keeps
        // it inside the window.
        QVERIFY(exit->width() >= exit->sizeHint().width());
        QVERIFY(exit->height() >= exit->sizeHint().height());
        QVERIFY(window.rect().contains(exit->geometry()));
        const QString log = LogText(bench);
        // The log names each missing picture as spelled here, and the match is case-sensitive.
        for (const char* name :
             {"Background.bmp", "Start.bmp", "Start_d.bmp", "Exit.bmp", "Exit_mo.bmp"}) {
            QVERIFY2(log.contains(QString::fromLatin1(name)), name);
        }
        if (absurdBackground) {
            // A refused background is logged with the size it claimed.
            QVERIFY2(log.contains(QStringLiteral("30000 x 30000")), qPrintable(log));
        }
    }

    // ---- icon ----

    void iconOnWindowAndAboutBox() {
        // The icon is installed for the whole application before the window is made, so the window
        // can take it up in OnInitDialog.
        InstallApplicationIcon();
        QVERIFY(!ApplicationIcon().isNull());
        QVERIFY(!ApplicationIcon().pixmap(32, 32).isNull());
        WindowBench bench;
        CKR8M631_ISPDlg& window = bench.Make();
        QVERIFY(window.OnInitDialog());
        QVERIFY(!window.windowIcon().isNull());
        bool aboutHasIcon = false;
        // Runs when the about box comes up: it needs both a window icon and at least one label
        // showing a pixmap, then accepts the dialog.
        test::ModalAnswerer answer([&](QWidget* modal) {
            aboutHasIcon = !modal->windowIcon().isNull();
            bool picture = false;
            for (QLabel* label : modal->findChildren<QLabel*>()) {
                picture = picture || !label->pixmap().isNull();
            }
            aboutHasIcon = aboutHasIcon && picture;
            qobject_cast<QDialog*>(modal)->accept();
        });
        window.OnSysCommand(kAboutCommand);
        // Checked right after OnSysCommand, which relies on the answerer having run by the time
        // that call returns.
        QVERIFY(aboutHasIcon);
    }
};

// QTEST_MAIN builds the application object and runs initTestCase, then each slot in declaration
// order, every _data slot supplying rows for its test.
QTEST_MAIN(SettingsFallbackTest)
#include "tst_settings_fallback.moc"
