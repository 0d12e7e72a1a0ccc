// dorvel-isp: the application object. It builds the main window, runs it until it closes, and
// ends. Its options select the simulated device (--simulate[=SETTINGS], --trace FILE); --help and
// --version answer without a window.
#include <QApplication>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dorvel_version.h"
#include "hid/report_trace.h"
#include "platform/file.h"
#include "ui/app_icon.h"
#include "ui/main_window.h"
#include "workflow/desktop_options.h"
#include "workflow/simulated_device.h"

namespace {

std::vector<std::string> ArgumentsAfterProgram(const QStringList& arguments) {
    std::vector<std::string> read;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        read.push_back(arguments[i].toLocal8Bit().toStdString());
    }
    return read;
}

std::vector<std::string> RawArgumentsAfterProgram(int argc, char** argv) {
    return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

// --help and --version answer before the window system is opened, so that they work where no
// display is. Qt's own options (-platform ...) are still in the raw arguments: only these two are
// looked at here.
std::optional<int> AnswerHelpOrVersion(int argc, char** argv) {
    const dorvel::DesktopOptions options =
        dorvel::ParseDesktopOptions(RawArgumentsAfterProgram(argc, argv));
    if (options.answer == dorvel::DesktopOptions::Answer::kHelp) {
        std::fputs(dorvel::DesktopHelpText().c_str(), stdout);
        return 0;
    }
    if (options.answer == dorvel::DesktopOptions::Answer::kVersion) {
        std::printf("%s\n", dorvel::DesktopVersionText().c_str());
        return 0;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication::setApplicationName(QStringLiteral("dorvel-isp"));
    QApplication::setApplicationVersion(QStringLiteral(DORVEL_ISP_VERSION));
    if (const std::optional<int> answered = AnswerHelpOrVersion(argc, argv)) {
        return *answered;
    }
    QApplication app(argc, argv);
    dorvel::InstallApplicationIcon();
    // QApplication has taken its own options out of the arguments by now.
    const dorvel::DesktopOptions options =
        dorvel::ParseDesktopOptions(ArgumentsAfterProgram(QApplication::arguments()));
    if (options.answer == dorvel::DesktopOptions::Answer::kError) {
        std::fputs(dorvel::DesktopErrorText(options.error).c_str(), stderr);
        return 2;
    }

    dorvel::WindowServices services;
    std::unique_ptr<dorvel::SimulatedDevice> simulator;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> traceFile(nullptr, &std::fclose);
    std::unique_ptr<dorvel::FileReportTrace> trace;
    if (options.simulate) {
        std::string error;
        simulator = dorvel::SimulatedDevice::Create(*options.simulate, error);
        if (!simulator) {
            std::fprintf(stderr, "dorvel-isp: error: --simulate: %s\n", error.c_str());
            return 2;
        }
        services.simulator = simulator.get();
        services.backend = &simulator->Backend();
        if (!options.traceFile.empty()) {
            std::string refusal;
            traceFile.reset(dorvel::OpenOutputFile(options.traceFile, refusal));
            if (!traceFile) {
                std::fprintf(stderr, "dorvel-isp: error: --trace: %s\n", refusal.c_str());
                return 2;
            }
            trace = std::make_unique<dorvel::FileReportTrace>(traceFile.get());
            services.trace = trace.get();
        }
    }

    {
        dorvel::CKR8M631_ISPDlg window(services);
        if (window.OnInitDialog()) {
            window.show();
            window.exec();
        }
    }
    return 0;
}
