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
#include "image/image_buffer.h"
#include "platform/file.h"
#include "sim/sim_backend.h"
#include "sim/sim_settings.h"
#include "sim/simulated_bench.h"
#include "win32/main_window.h"
#include "win32/prompts.h"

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

// --simulate: the window's links reach simulated units. Before each device search the window
// says which chip and image it is about to program, and the bench is rebuilt for them, so that
// with no SETTINGS every chip programs successfully.
class BenchDevice : public DeviceSimulator {
public:
    explicit BenchDevice(sim::SimSettings settings) : m_settings(std::move(settings)) {}
    ~BenchDevice() override { m_bench.reset(); }

    HidBackend& Backend() { return m_backend; }

    void Prepare(int chipRow, const uint8_t* image) override {
        m_bench.reset();
        const std::string problem = sim::CheckSimSettingsForChip(m_settings, chipRow);
        if (!problem.empty()) {
            std::fprintf(stderr, "dorvel-isp: --simulate: %s\n", problem.c_str());
            return;  // nothing attached: the window finds no device
        }
        m_bench = std::make_unique<sim::SimulatedBench>(m_backend, chipRow, image, kImageSize,
                                                        m_settings);
    }

private:
    sim::SimSettings m_settings;
    sim::SimBackend m_backend;
    std::unique_ptr<sim::SimulatedBench> m_bench;
};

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
    std::unique_ptr<BenchDevice> simulator;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> traceFile(nullptr, &std::fclose);
    std::unique_ptr<FileReportTrace> trace;
    if (options.simulate) {
        sim::SimSettingsResult parsed = sim::ParseSimSettings(*options.simulate);
        if (!parsed.Ok()) {
            Complain("dorvel-isp: --simulate: " + parsed.error);
            return 2;
        }
        simulator = std::make_unique<BenchDevice>(std::move(parsed.settings));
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
