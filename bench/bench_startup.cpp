// Start-up of the desktop program: from process start until the X server maps its window,
// against a bare Qt Widgets window with one button. The map is seen as the X server reports it
// to a client watching the root window, so neither program needs anything for the benchmark.
//
// Usage (DISPLAY set, e.g. under Xvfb): bench_startup RUNS BARE_WINDOW PROGRAM...
// One row a program: the desktop program in file mode, a one-click updater.

#include <signal.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_process.h"
#include "bench_table.h"

namespace dorvel::bench {
namespace {

struct XConnection {
    xcb_connection_t* connection = nullptr;
    ~XConnection() {
        if (connection != nullptr) {
            xcb_disconnect(connection);
        }
    }
};

// Seconds from spawning `program` until the X server maps a top-level window; negative when the
// program did not map one within 20 s. The program is ended afterwards.
double TimeToMap(xcb_connection_t* x, const std::string& program) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = SpawnQuiet({program});
    if (pid < 0) {
        return -1.0;
    }
    double seconds = -1.0;
    while (seconds < 0 && SecondsSince(start) < 20.0) {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(xcb_wait_for_event(x),
                                                                         &std::free);
        if (!event) {
            break;
        }
        if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
            const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event.get());
            if (!map->override_redirect) {
                seconds = SecondsSince(start);
            }
        }
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return seconds;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Medians of `runs` times to map, the program's and the bare window's, interleaved so that both
// see the same machine; empty when a window was not mapped.
std::vector<double> MedianTimes(xcb_connection_t* x, const std::string& program,
                                const std::string& bare, int runs) {
    std::vector<double> ours;
    std::vector<double> theirs;
    TimeToMap(x, program);  // page cache and font cache warm for both
    TimeToMap(x, bare);
    for (int i = 0; i < runs; ++i) {
        ours.push_back(TimeToMap(x, program));
        theirs.push_back(TimeToMap(x, bare));
        if (ours.back() < 0 || theirs.back() < 0) {
            return {};
        }
    }
    return {Median(ours), Median(theirs)};
}

int Run(int runs, const std::string& bare, const std::vector<std::string>& programs) {
    XConnection x;
    x.connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x.connection) != 0) {
        std::fprintf(stderr, "bench_startup: no X display (set DISPLAY, e.g. run under Xvfb)\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x.connection)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x.connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x.connection);

    for (const std::string& program : programs) {
        const std::vector<double> medians = MedianTimes(x.connection, program, bare, runs);
        if (medians.empty()) {
            std::fprintf(stderr, "bench_startup: %s mapped no window\n", program.c_str());
            return 1;
        }
        const std::string name = program.substr(program.find_last_of('/') + 1);
        char detail[160];
        std::snprintf(detail, sizeof detail, "median of %d: %.1f ms vs %.1f ms", runs,
                      medians[0] * 1000.0, medians[1] * 1000.0);
        // The target is the window's in file mode; a package also unpacks its skin and firmware.
        PrintRow("Start-up to mapped window: " + name + " / bare Qt", medians[0] / medians[1],
                 program == programs.front() ? "<= 1.3" : "-", detail);
    }
    return 0;
}

}  // namespace
}  // namespace dorvel::bench

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_startup RUNS BARE_WINDOW PROGRAM...\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    return dorvel::bench::Run(runs, argv[2], std::vector<std::string>(argv + 3, argv + argc));
}
