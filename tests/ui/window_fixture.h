#pragma once

// What the main-window tests share: scripted prompts, a bench of simulated HID interfaces, a
// package built from the sample skin with settings of the test's choice, and fake sessions.
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hid/hid_backend.h"
#include "hid/recording_waiter.h"
#include "image/package_resources.h"
#include "image/package_settings.h"
#include "image/resource_source.h"
#include "image/utf16.h"
#include "isp/session_report.h"
#include "sim/sim_backend.h"
#include "ui/main_window.h"
#include "ui/session_sink_qt.h"

namespace dorvel::test {

struct Shown {
    std::string kind;  // "message", "yesno", "okcancel", "file"
    std::string caption;
    std::string text;
    PromptIcon icon = PromptIcon::kNone;
};

// Records every box in order and answers from queues (No / Cancel / no file when empty).
class ScriptedPrompts : public WindowPrompts {
public:
    void ShowMessage(const std::string& caption, const std::string& text,
                     PromptIcon icon) override {
        shown.push_back({"message", caption, text, icon});
    }
    bool AskYesNo(const std::string& caption, const std::string& text, PromptIcon icon) override {
        shown.push_back({"yesno", caption, text, icon});
        return Pop(yesNo);
    }
    bool AskOkCancel(const std::string& caption, const std::string& text,
                     PromptIcon icon) override {
        shown.push_back({"okcancel", caption, text, icon});
        return Pop(okCancel);
    }
    std::optional<std::string> OpenFile(const std::string& title,
                                        const std::string& /*filter*/) override {
        shown.push_back({"file", "", title, PromptIcon::kNone});
        if (files.empty()) {
            return std::nullopt;
        }
        std::string path = files.front();
        files.pop_front();
        return path;
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const Shown& s : shown) {
            texts.push_back(s.text);
        }
        return texts;
    }

    std::vector<Shown> shown;
    std::deque<bool> yesNo;
    std::deque<bool> okCancel;
    std::deque<std::string> files;

private:
    static bool Pop(std::deque<bool>& answers) {
        if (answers.empty()) {
            return false;
        }
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// HID interfaces without a device behind them: enough for discovery and presence.
inline sim::SimInterface Interface(uint16_t vid, uint16_t pid, uint16_t version = 0x0100,
                                   int reportSize = 8, const std::string& instance = "1-1:1.0") {
    sim::SimInterface iface;
    iface.info.instance = instance;
    iface.info.vendorId = vid;
    iface.info.productId = pid;
    iface.info.versionNumber = version;
    iface.info.hasDescriptor = true;
    iface.info.featureReportByteLength = static_cast<uint16_t>(reportSize + 1);
    iface.info.featureValueCapCount = 1;
    return iface;
}

inline std::string SourcePath(const char* relative) {
    return std::string(DORVEL_SOURCE_DIR) + "/" + relative;
}

// A settings folder: the sample skin's pictures and a UISettings.ini (UTF-8) with the given
// lines. An empty text means no UISettings.ini at all.
inline std::string MakeSettingsFolder(const QString& root, const std::string& ini) {
    const QString folder = root + QStringLiteral("/Settings");
    QDir().mkpath(folder + QStringLiteral("/Image"));
    const QDir skin(QString::fromStdString(SourcePath("examples/skin/Image")));
    for (const QString& name : skin.entryList(QDir::Files)) {
        QFile::copy(skin.filePath(name), folder + QStringLiteral("/Image/") + name);
    }
    if (!ini.empty()) {
        QFile file(folder + QStringLiteral("/UISettings.ini"));
        file.open(QIODevice::WriteOnly);
        file.write(ini.data(), static_cast<qint64>(ini.size()));
    }
    return folder.toStdString();
}

// Settings of the sample skin's geometry with the behaviour switches a test picks.
inline std::string SkinIni(const std::string& extraUiSettings = {}) {
    return "[UISettings]\n"
           "ISPTitle=Test Updater\n"
           "ISPStartMSG=Programming...\n"
           "ISPSuccessMSG=Program successfully\n"
           "ISPFailMSG=Program fail\n"
           "ISPMSGFontColorR=255\nISPMSGFontColorG=255\nISPMSGFontColorB=0\n"
           "ISPMSGFontColorSize=25\n"
           "ISPProgramText=Press Start\n"
           "ISPFWUpdatedMsg=Already updated\n"
           "StartButtonString=Start\n"
           "CheckBootLoaderID=1\n" +
           extraUiSettings +
           "[StartButtonInfo]\nStartY=225\nWidth=162\nHeight=47\n"
           "[ExitButtonInfo]\nStartX=516\nStartY=0\nWidth=16\nHeight=16\n"
           "[ProgressInfo]\nStartX=30\nStartY=190\nWidth=472\nHeight=20\n"
           "[ProgramMessageInfo]\nStartX=40\nStartY=46\n"
           "[WarningMessage1Info]\nStartX=17\nStartY=150\n"
           "[WarningMessage2Info]\nStartX=27\nStartY=100\n";
}

inline std::vector<uint8_t> Utf16(const std::string& text) {
    return EncodeUtf16Le(text);
}

// Everything a window under test runs on; the window itself is made by Make().
class WindowBench {
public:
    WindowBench() {
        services.backend = &backend;
        services.waiter = &waiter;
        services.prompts = &prompts;
        services.resources = &resources;
        services.tempFolder = (m_temp.path() + QStringLiteral("/tmp")).toStdString();
        QDir().mkpath(QString::fromStdString(services.tempFolder));
        services.powerSupplyRoot = (m_temp.path() + QStringLiteral("/power")).toStdString();
        services.logFolder = (m_temp.path() + QStringLiteral("/log")).toStdString();
        services.watchDevices = false;
        // The tester's own desktop configuration may name a records database: never this one's.
        services.recordsConf =
            (m_temp.path() + QStringLiteral("/config/dorvel-isp.conf")).toStdString();
        // The window's waits run at once unless a test holds them to look at the window
        // meanwhile.
        services.defer = [this](int ms, std::function<void()> then) {
            deferred.push_back(ms);
            if (holdDeferred) {
                held.push_back(std::move(then));
            } else {
                then();
            }
        };
    }
    ~WindowBench() { window.reset(); }

    QString TempPath() const { return m_temp.path(); }

    // A package for `chip` with the sample skin and the given settings (none: no archive).
    void UsePackage(const std::string& chip, const std::optional<std::string>& ini,
                    size_t imageSize = 0x1000) {
        resources.Set(kResourceChipName, Utf16(chip));
        resources.Set(kResourceImage, std::vector<uint8_t>(imageSize, 0xFF));
        if (ini) {
            const std::string folder =
                MakeSettingsFolder(m_temp.path() + QStringLiteral("/pkg"), *ini);
            SettingsArchive archive = ZipSettingsFolder(folder);
            resources.Set(kResourceSettings, std::move(archive.bytes));
        }
    }

    CKR8M631_ISPDlg& Make() {
        window = std::make_unique<CKR8M631_ISPDlg>(services);
        return *window;
    }

    // Runs the continuations held so far, in order.
    void RunHeld() {
        while (!held.empty()) {
            std::function<void()> then = std::move(held.front());
            held.pop_front();
            then();
        }
    }

    RecordingWaiter waiter;
    std::vector<int> deferred;  // the window's waits, in ms, in order
    bool holdDeferred = false;
    std::deque<std::function<void()>> held;
    sim::SimBackend backend;
    ScriptedPrompts prompts;
    MemoryResourceSource resources;
    WindowServices services;
    std::unique_ptr<CKR8M631_ISPDlg> window;

private:
    QTemporaryDir m_temp;
};

// Runs a real event loop (QTest::qWaitFor sleeps between rounds, which would slow every report
// of a session to one round) until the window is idle again.
inline bool WaitIdle(CKR8M631_ISPDlg& window, int ms = 10000) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!window.m_bSessionRunning) {
            loop.quit();
        }
    });
    poll.start(2);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    if (window.m_bSessionRunning) {
        loop.exec();
    }
    return !window.m_bSessionRunning;
}

// A session that reports a little and ends with the given result, as the engine would. `seen`
// gets its parameters, and `image` the image it was given (a unit's own copy, gone after it):
// those of the last unit, when several run at once on their own threads.
inline SessionRunner FakeSession(bool success, std::atomic<int>* runs = nullptr,
                                 SessionParams* seen = nullptr,
                                 std::vector<uint8_t>* image = nullptr) {
    // The units of a Start run at once, each on a thread of its own.
    auto mutex = std::make_shared<std::mutex>();
    return [=](IspSession& session, const SessionParams& params) {
        if (runs != nullptr) {
            ++*runs;
        }
        {
            std::lock_guard lock(*mutex);
            if (seen != nullptr) {
                *seen = params;
            }
            if (image != nullptr) {
                image->assign(params.image, params.image + kSessionImageSize);
            }
        }
        try {
            SetStage(session, 0);
            SetProgress(session, 40);
            SetStage(session, 1);
            SetProgress(session, 100);
            LogText(session, "Chip Erase OK!!");
        } catch (...) {
        }
        session.m_sink->Result(success);
    };
}

}  // namespace dorvel::test
