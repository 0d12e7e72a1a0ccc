// dorvel-isp.exe: the desktop program's entry. It shows the main window until it closes. Its
// options select the simulated device (--simulate[=SETTINGS], --trace FILE); --help and --version
// answer without a window.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hid/report_trace.h"
#include "platform/file.h"
#include "win32/main_window.h"
#include "win32/prompts.h"
#include "workflow/desktop_options.h"
#include "workflow/simulated_device.h"

namespace {

using namespace dorvel;

std::vector<std::string> ArgumentsAfterProgram(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(Narrow(argv[i]));
    }
    return arguments;
}

// A GUI program has no console of its own: what it says about its options goes to the console
// it was started from, when there is one, and to a box otherwise.
bool HaveConsole() {
    // A second call finds the console already attached and says so with this error.
    return AttachConsole(ATTACH_PARENT_PROCESS) != FALSE || GetLastError() == ERROR_ACCESS_DENIED;
}

void Say(const std::string& text, bool isError) {
    if (HaveConsole()) {
        std::FILE* stream = isError ? stderr : stdout;
        std::FILE* out = nullptr;
        if (_wfreopen_s(&out, L"CONOUT$", L"w", stream) == 0) {
            std::fputs(text.c_str(), stream);
            std::fflush(stream);
            return;
        }
    }
    MessageBoxW(nullptr, Wide(text).c_str(), L"dorvel-isp",
                MB_OK | (isError ? MB_ICONERROR : MB_ICONINFORMATION));
}

void Complain(const std::string& text) {
    Say(text, true);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const DesktopOptions options = ParseDesktopOptions(ArgumentsAfterProgram(argc, argv));
    LocalFree(argv);
    switch (options.answer) {
        case DesktopOptions::Answer::kHelp:
            // The console's columns only line up in its fixed-width font.
            Say(DesktopHelpText(HaveConsole() ? HelpLayout::kConsole : HelpLayout::kBox), false);
            return 0;
        case DesktopOptions::Answer::kVersion:
            Say(DesktopVersionText() + "\n", false);
            return 0;
        case DesktopOptions::Answer::kError:
            Complain(DesktopErrorText(options.error));
            return 2;
        case DesktopOptions::Answer::kRun:
            break;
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
            Complain("dorvel-isp: error: --simulate: " + error + "\n");
            return 2;
        }
        services.simulator = simulator.get();
        services.backend = &simulator->Backend();
        if (!options.traceFile.empty()) {
            std::string refusal;
            traceFile.reset(OpenOutputFile(options.traceFile, refusal));
            if (!traceFile) {
                Complain("dorvel-isp: error: --trace: " + refusal + "\n");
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
