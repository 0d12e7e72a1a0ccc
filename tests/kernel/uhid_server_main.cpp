// dorvel-uhid-server: simulated boot loaders and products as kernel HID devices.
//
//   dorvel-uhid-server --chip NAME [--file PATH] [--settings SETTINGS] [--composite]
//                      [--arrival-delay MS] [--verbose]
//
// The bench is the one of --simulate=SETTINGS (src/sim/README.md), built for the image in PATH.
// Commands on standard input, one a line: "unplug [UNIT]", "plug [UNIT]", "quit" (end of input
// quits too). Each time the kernel's devices match the bench again the server prints
// "ready N: NODE..." on standard output; on exit it prints how many requests it answered and how
// many it refused as malformed.

#include <poll.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "firmware_file.h"
#include "isp/chip_table.h"
#include "sim/simulated_bench.h"
#include "uhid_server.h"

namespace dorvel::kernel {
namespace {

struct Options {
    std::string chip;
    std::string file;
    std::string settings;
    bool composite = false;
    int arrivalDelayMs = 0;
    bool verbose = false;
};

std::optional<int> ChipRow(const std::string& name) {
    for (const ChipNameEntry& entry : g_chipNames) {
        if (name == entry.name) {
            return FindChipRow(name.c_str());
        }
    }
    return std::nullopt;
}

// Reads the commands that are complete; false at the end of input or on "quit".
bool HandleCommands(std::string& pending, sim::SimulatedBench& bench) {
    char chunk[256];
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got <= 0) {
        return false;
    }
    pending.append(chunk, static_cast<size_t>(got));
    for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        std::istringstream line(pending.substr(0, end));
        pending.erase(0, end + 1);
        std::string verb;
        int unit = 0;
        line >> verb >> unit;
        if (verb == "quit") {
            return false;
        }
        if ((verb == "unplug" || verb == "plug") && unit >= 0 && unit < bench.UnitCount()) {
            verb == "unplug" ? bench.Unit(unit).Unplug() : bench.Unit(unit).Plug();
        } else if (!verb.empty()) {
            std::fprintf(stderr, "uhid-server: unknown command \"%s\"\n", verb.c_str());
        }
    }
    return true;
}

int Serve(UhidServer& server, sim::SimulatedBench& bench) {
    std::string pending;
    int announced = -1;
    for (;;) {
        const auto wait = server.Reconcile();
        if (server.Failed()) {
            return 1;
        }
        // Told once for every new set of devices, when all of them have their nodes.
        if (!wait && announced != server.Changes()) {
            announced = server.Changes();
            std::string nodes;
            for (const std::string& node : server.Nodes()) {
                nodes += " " + node;
            }
            std::printf("ready %zu:%s\n", server.Nodes().size(), nodes.c_str());
            std::fflush(stdout);
        }
        std::vector<pollfd> fds{{STDIN_FILENO, POLLIN, 0}};
        for (const int fd : server.Fds()) {
            fds.push_back({fd, POLLIN, 0});
        }
        const int timeout = wait ? static_cast<int>(wait->count()) : -1;
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            return 1;
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents != 0) {
                server.Dispatch(fds[i].fd);
            }
        }
        if (fds[0].revents != 0 && !HandleCommands(pending, bench)) {
            return 0;
        }
    }
}

int Run(const Options& options) {
    const std::optional<int> row = ChipRow(options.chip);
    if (!row) {
        std::fprintf(stderr, "uhid-server: unknown chip name \"%s\"\n", options.chip.c_str());
        return 2;
    }
    const sim::SimSettingsResult parsed = sim::ParseSimSettings(options.settings);
    std::string error =
        parsed.Ok() ? sim::CheckSimSettingsForChip(parsed.settings, *row) : parsed.error;
    if (!error.empty()) {
        std::fprintf(stderr, "uhid-server: --settings: %s\n", error.c_str());
        return 2;
    }
    ImageLoadState state;
    state.image.Fill(FillValueForRow(*row));
    if (!options.file.empty() && !LoadFirmwareForChip(options.chip, options.file, state, error)) {
        std::fprintf(stderr, "uhid-server: %s\n", error.c_str());
        return 2;
    }
    sim::SimBackend backend;
    sim::SimulatedBench bench(backend, *row, state.image.data(), kImageSize, parsed.settings);
    UhidServerOptions serverOptions;
    serverOptions.composite = options.composite;
    serverOptions.productVid = parsed.settings.productVid;
    serverOptions.productPid = parsed.settings.productPid;
    serverOptions.arrivalDelay = std::chrono::milliseconds(options.arrivalDelayMs);
    serverOptions.verbose = options.verbose;
    UhidServer server(backend, serverOptions);
    const int result = Serve(server, bench);
    std::fprintf(stderr, "uhid-server: %d requests, %d malformed\n", server.Requests(),
                 server.Malformed());
    return result;
}

}  // namespace
}  // namespace dorvel::kernel

int main(int argc, char** argv) {
    dorvel::kernel::Options options;
    CLI::App app("Simulated boot loaders and products as kernel HID devices (uhid)");
    app.add_option("--chip", options.chip, "Chip name")->required();
    app.add_option("--file", options.file, "Firmware file whose version the chips take");
    app.add_option("--settings", options.settings, "Simulator settings, as --simulate=SETTINGS");
    app.add_flag("--composite", options.composite,
                 "A product in user mode also shows a keyboard interface");
    app.add_option("--arrival-delay", options.arrivalDelayMs,
                   "Milliseconds between a device leaving and the next arriving")
        ->check(CLI::Range(0, 60000));
    app.add_flag("--verbose", options.verbose, "Log every request");
    CLI11_PARSE(app, argc, argv);
    std::setvbuf(stderr, nullptr, _IOLBF, 0);
    return dorvel::kernel::Run(options);
}
