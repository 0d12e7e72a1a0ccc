// Saves pictures of the desktop program for reading, not a test: tools/screenshots runs it in a
// real X server. The window in both modes after a simulated session, a packaged sample program
// (dorvel-isp-sample) built from the sample skin next to them, and the rolling-code dialog for
// each family. Usage: ui_screenshots FOLDER (QtTest options may follow).
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "image/appended_resources.h"
#include "image/image_buffer.h"
#include "image/resource_source.h"
#include "image/user_prompts.h"
#include "isp/chip_table.h"
#include "ui/rolling_code_dialog.h"
#include "window_fixture.h"
#include "workflow/simulated_device.h"

using namespace dorvel;

namespace {

// Set once in main, as an absolute path, before qExec runs any slot; the packaged sample program
// is written here as well as the pictures.
QString g_folder;  // where the pictures go

// The window's own pixels as the X server shows them; offscreen, as Qt draws them.
QPixmap Picture(QWidget& widget) {
    QPixmap shot = widget.screen()->grabWindow(widget.winId());
    // A null screen grab also falls back to Qt's own rendering, so save always gets a pixmap from
    // one of the two grabs.
    if (shot.isNull() || QGuiApplication::platformName() == QLatin1String("offscreen")) {
        shot = widget.grab();
    }
    return shot;
}

// An image of some pattern that carries the row's own version stamp, as a real build would.
void StampVersion(ImageBuffer& image, int row) {
    // Every byte is (i * 7 + i / 251) truncated to 8 bits, so the whole image holds a non-trivial
    // pattern before the stamp; e.g. i = 1 gives 7, and i = 251 gives 1758, kept as 222.
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>(i * 7 + i / 251);
    }
    const TargetChip& chip = g_targetChips[row];
    // Rows of the 32-bit family get only the pattern and no stamp.
    if (chip.familyType == kFamily32Bit) {
        return;
    }
    const int address = g_familyParams[chip.baseFamily].versionWordAddress;
    // For 8051 rows versionWordAddress is used as a byte offset; for the others it counts 16-bit
    // words and is doubled, so a word address of 0x100 puts the stamp at byte 0x200. The four
    // bytes written are the row's two version bytes followed by two zeros.
    const size_t at = static_cast<size_t>(chip.familyType == kFamily8051 ? address : 2 * address);
    image[at] = chip.versionId[0];
    image[at + 1] = chip.versionId[1];
    image[at + 2] = 0;
    image[at + 3] = 0;
}

// Every prompt is answered at once: messages are dropped, yes/no questions get no, and file
// choices are cancelled, so nothing waits for an operator.
class NoPrompts : public UserPrompts {
public:
    void ShowMessage(const std::string&, const std::string&, PromptIcon) override {}
    bool AskYesNo(const std::string&, const std::string&, PromptIcon) override { return false; }
    std::optional<std::string> OpenFile(const std::string&, const std::string&) override {
        return std::nullopt;
    }
};

// Writes `body` under a "[Rolling Code]" header into fw.INI inside `dir` and returns that path;
// the file exists only while `dir` does.
std::string WriteIni(const QTemporaryDir& dir, const QString& body) {
    const QString path = dir.path() + "/fw.INI";
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(("[Rolling Code]\n" + body).toUtf8());
    return path.toStdString();
}

}  // namespace

class Screenshots : public QObject {
    Q_OBJECT

private slots:
    // The package holds the chip name as UTF-16, the first 0x4000 bytes of the stamped image and
    // the zipped sample skin. The same chip and stamp are then used in both runs, and each run
    // must end in "Program successfully".
    void windowInBothModes() {
        const std::string chip = "KR8M631";
        const int row = FindChipRow(chip.c_str());
        ImageBuffer image;
        StampVersion(image, row);
        std::map<uint32_t, std::vector<uint8_t>> package;
        package[kResourceChipName] = test::Utf16(chip);
        package[kResourceImage] = std::vector<uint8_t>(image.data(), image.data() + 0x4000);
        package[kResourceSettings] = ZipSettingsFolder(test::SourcePath("examples/skin")).bytes;
        const std::string sample = (g_folder + "/dorvel-isp-sample").toStdString();
        QVERIFY(WriteExecutableWithResources(DORVEL_ISP_EXECUTABLE, sample, package).ok());

        for (const bool packaged : {false, true}) {
            test::WindowBench bench;
            std::string error;
            auto simulator = SimulatedDevice::Create("", error);
            QVERIFY2(simulator, error.c_str());
            bench.services.simulator = simulator.get();
            bench.services.backend = &simulator->Backend();
            // `resources` reads the sample program in both runs but is installed only when
            // packaged, so the window must choose package mode exactly then, as the QCOMPARE below
            // checks.
            ExecutableResourceSource resources(sample);
            if (packaged) {
                bench.services.resources = &resources;
            }
            CKR8M631_ISPDlg& window = bench.Make();
            QVERIFY(window.OnInitDialog());
            QCOMPARE(window.m_bPackageMode, packaged);
            // File mode: the window's load state is set by hand as if an image file for the same
            // chip had been loaded and stamped.
            if (!packaged) {
                window.m_fileChipName = chip;
                window.m_uiState |= kUiImageLoaded;
                window.m_load.chipName = chip;
                StampVersion(window.m_load.image, row);
            }
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.OnStart();
            QVERIFY(test::WaitIdle(window, 60000));
            QCOMPARE(window.ProgramMessage(), QStringLiteral("Program successfully"));
            QTest::qWait(200);  // the last paint reaches the X server
            QVERIFY(Picture(window).save(g_folder +
                                         (packaged ? "/package-mode.png" : "/file-mode.png")));
            // `bench` is declared before `simulator` and `resources`, so it would be destroyed
            // after them; resetting the window here closes it while both still exist.
            bench.window.reset();
        }
    }

    // Each entry gives the family type passed to the dialog, the body of its Rolling Code section
    // and the picture's file name; every shot gets its own temporary folder.
    void rollingCodeDialog() {
        const struct {
            int familyType;
            const char* ini;
            const char* file;
        } shots[] = {
            {0, "Address=0x0200\nWord_Length=4\nCount=12345678\nStep=1\n", "rolling-8bit.png"},
            {1, "Address=0x1000\nWord_Length=2\nCount=ABCDEF0123\nStep=1\n", "rolling-32bit.png"},
            {1, "Address=0x1000\nWord_Length=12\nCount=7\nStep=1\n", "rolling-32bit-12.png"},
        };
        for (const auto& shot : shots) {
            QTemporaryDir dir;
            NoPrompts prompts;
            // `dir` and `prompts` are declared before the dialog, so the ini file and the prompt
            // object outlive it.
            CRollingCodeDlg dialog(shot.familyType, WriteIni(dir, shot.ini), prompts);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QTest::qWait(300);  // the last paint reaches the X server
            QVERIFY(
                Picture(dialog).save(g_folder + QLatin1Char('/') + QString::fromLatin1(shot.file)));
        }
    }
};

int main(int argc, char** argv) {
    // FOLDER must come first and must not start with '-', so that a QtTest option is never taken
    // as the folder; both failures exit with 2.
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: %s FOLDER [QtTest options]\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    g_folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    if (!QDir().mkpath(g_folder)) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 2;
    }
    Screenshots shots;
    std::vector<char*> rest{argv[0]};
    // argv[1] is left out so that QtTest never sees the folder as an option or a test name; `rest`
    // keeps the program name and then the remaining options.
    rest.insert(rest.end(), argv + 2, argv + argc);
    return QTest::qExec(&shots, static_cast<int>(rest.size()), rest.data());
}

#include "screenshots.moc"
