// dorvel-isp: the application object. It builds the main window, runs it until it closes, and
// ends. The only options select the simulated device: --simulate[=SETTINGS] and --trace FILE.
#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <memory>
#include <optional>

#include "hid/report_trace.h"
#include "platform/file.h"
#include "ui/app_icon.h"
#include "ui/main_window.h"
#include "workflow/simulated_device.h"

namespace {

struct Options {
    std::optional<std::string> simulate;  // the SETTINGS, empty for the default bench
    std::string traceFile;
    std::string error;
};

Options ParseOptions(const QStringList& arguments) {
    Options options;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QStringLiteral("--simulate")) {
            options.simulate = std::string();
        } else if (argument.startsWith(QStringLiteral("--simulate="))) {
            options.simulate = argument.mid(11).toStdString();
        } else if (argument == QStringLiteral("--trace") && i + 1 < arguments.size()) {
            options.traceFile = arguments[++i].toStdString();
        } else if (argument.startsWith(QStringLiteral("--trace="))) {
            options.traceFile = argument.mid(8).toStdString();
        } else {
            options.error = "unknown argument: " + argument.toStdString();
            return options;
        }
    }
    if (!options.traceFile.empty() && !options.simulate) {
        options.error = "--trace needs --simulate";
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("dorvel-isp"));
    dorvel::InstallApplicationIcon();
    const Options options = ParseOptions(QApplication::arguments());
    if (!options.error.empty()) {
        std::fprintf(stderr,
                     "dorvel-isp: %s\nusage: dorvel-isp [--simulate[=SETTINGS]] [--trace FILE]\n",
                     options.error.c_str());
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
            std::fprintf(stderr, "dorvel-isp: --simulate: %s\n", error.c_str());
            return 2;
        }
        services.simulator = simulator.get();
        services.backend = &simulator->Backend();
        if (!options.traceFile.empty()) {
            std::string refusal;
            traceFile.reset(dorvel::OpenOutputFile(options.traceFile, refusal));
            if (!traceFile) {
                std::fprintf(stderr, "dorvel-isp: --trace: %s\n", refusal.c_str());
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
