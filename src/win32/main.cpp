// dorvel-isp.exe: the desktop program's entry. It shows the main window until it closes. The only
// options select the simulated device: --simulate[=SETTINGS] and --trace FILE.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "hid/report_trace.h"
#include "platform/file.h"
#include "win32/main_window.h"
#include "win32/prompts.h"
#include "workflow/simulated_device.h"

namespace {

using namespace dorvel;

struct Options {
    std::optional<std::string> simulate;  // the SETTINGS, empty for the default bench
    std::string traceFile;
    std::string error;
};

Options ParseOptions(int argc, wchar_t** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = Narrow(argv[i]);
        if (argument == "--simulate") {
            options.simulate = std::string();
        } else if (argument.rfind("--simulate=", 0) == 0) {
            options.simulate = argument.substr(11);
        } else if (argument == "--trace" && i + 1 < argc) {
            options.traceFile = Narrow(argv[++i]);
        } else if (argument.rfind("--trace=", 0) == 0) {
            options.traceFile = argument.substr(8);
        } else {
            options.error = "unknown argument: " + argument;
            return options;
        }
    }
    if (!options.traceFile.empty() && !options.simulate) {
        options.error = "--trace needs --simulate";
    }
    return options;
}

// A GUI program has no console of its own: what it says about its options goes to the console
// it was started from, when there is one, and to a box otherwise.
void Complain(const std::string& text) {
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::FILE* out = nullptr;
        if (_wfreopen_s(&out, L"CONOUT$", L"w", stderr) == 0) {
            std::fprintf(stderr, "%s\n", text.c_str());
            std::fflush(stderr);
            return;
        }
    }
    MessageBoxW(nullptr, Wide(text).c_str(), L"dorvel-isp", MB_OK | MB_ICONERROR);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const Options options = ParseOptions(argc, argv);
    LocalFree(argv);
    if (!options.error.empty()) {
        Complain("dorvel-isp: " + options.error +
                 "\nusage: dorvel-isp [--simulate[=SETTINGS]] [--trace FILE]");
        return 2;
    }
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);

    Win32Services services;
    std::unique_ptr<SimulatedDevice> simulator;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> traceFile(nullptr, &std::fclose);
    std::unique_ptr<FileReportTrace> trace;
    if (options.simulate) {
        std::string error;
        simulator = SimulatedDevice::Create(*options.simulate, error);
        if (!simulator) {
            Complain("dorvel-isp: --simulate: " + error);
            return 2;
        }
        services.simulator = simulator.get();
        services.backend = &simulator->Backend();
        if (!options.traceFile.empty()) {
            std::string refusal;
            traceFile.reset(OpenOutputFile(options.traceFile, refusal));
            if (!traceFile) {
                Complain("dorvel-isp: --trace: " + refusal);
                return 2;
            }
            trace = std::make_unique<FileReportTrace>(traceFile.get());
            services.trace = trace.get();
        }
    }
    {
        MainWindow window(services);
        window.Run(instance);
    }
    return 0;
}
