// dorvel-isp: the application object. It builds the main window, runs it until it closes, and
// ends. Its options select the simulated device (--simulate[=SETTINGS], --trace FILE); --help and
// --version answer without a window.
#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <cstdio>
#include <memory>
#include <optional>

#include "dorvel_version.h"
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

struct Parser {
    QCommandLineParser parser;
    QCommandLineOption help = parser.addHelpOption();
    QCommandLineOption version = parser.addVersionOption();
    QCommandLineOption simulate{QStringLiteral("simulate"),
                                QStringLiteral("Use the built-in simulated device: "
                                               "--simulate[=SETTINGS], SETTINGS key=value,... as "
                                               "in the README."),
                                QStringLiteral("SETTINGS")};
    QCommandLineOption trace{QStringLiteral("trace"),
                             QStringLiteral("Write every feature report of the simulated device "
                                            "to FILE."),
                             QStringLiteral("FILE")};

    Parser() {
        parser.setApplicationDescription(
            QStringLiteral("Program Dorvel microcontrollers over USB HID."));
        parser.addOption(simulate);
        parser.addOption(trace);
    }
};

// The parser takes an option's value whole; --simulate alone stands for the default bench.
QStringList WithSimulateValue(QStringList arguments) {
    for (QString& argument : arguments) {
        if (argument == QStringLiteral("--simulate")) {
            argument = QStringLiteral("--simulate=");
        }
    }
    return arguments;
}

QStringList RawArguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return arguments;
}

// --help and --version answer before the window system is opened, so that they work where no
// display is.
std::optional<int> AnswerHelpOrVersion(int argc, char** argv) {
    Parser options;
    // Qt's own options (-platform ...) are unknown here and left to QApplication: only these two
    // are looked at.
    static_cast<void>(options.parser.parse(WithSimulateValue(RawArguments(argc, argv))));
    if (options.parser.isSet(options.help) || options.parser.isSet(QStringLiteral("help-all"))) {
        // Without an application object the parser cannot tell the program's name.
        QString text = options.parser.helpText();
        text.replace(QStringLiteral("<executable_name>"), QStringLiteral("dorvel-isp"));
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (options.parser.isSet(options.version)) {
        std::printf("dorvel-isp %s\n", DORVEL_ISP_VERSION);
        return 0;
    }
    return std::nullopt;
}

Options ParseOptions(const QStringList& arguments) {
    Options options;
    Parser parser;
    if (!parser.parser.parse(WithSimulateValue(arguments))) {
        options.error = parser.parser.errorText().toStdString();
        return options;
    }
    if (!parser.parser.positionalArguments().isEmpty()) {
        options.error = "unknown argument: " + parser.parser.positionalArguments()[0].toStdString();
        return options;
    }
    if (parser.parser.isSet(parser.simulate)) {
        options.simulate = parser.parser.value(parser.simulate).toStdString();
    }
    options.traceFile = parser.parser.value(parser.trace).toStdString();
    if (!options.traceFile.empty() && !options.simulate) {
        options.error = "--trace needs --simulate";
    }
    return options;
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
    const Options options = ParseOptions(QApplication::arguments());
    if (!options.error.empty()) {
        std::fprintf(stderr,
                     "dorvel-isp: error: %s\nusage: dorvel-isp [--simulate[=SETTINGS]] [--trace "
                     "FILE] [--help] [--version]\n",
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
