// Units programmed at once against one unit alone: the wall time of `program --all` on a gang of
// simulated KR32M3x units whose every report takes 1 ms (as on USB full speed), over the wall
// time of the same command with one unit. Each figure is the best of three runs.
//
// Usage: bench_gang CLI FIRMWARE

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench_process.h"
#include "bench_table.h"

namespace dorvel::bench {
namespace {

double GangSeconds(const std::string& cli, const std::string& firmware, int units) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = SpawnQuiet({cli, "program", "--chip", "KR32M3x", "--file", firmware,
                                      "--simulate=latency=1,devices=" + std::to_string(units),
                                      "--all", "--quiet", "--no-record"});
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            return -1.0;
        }
        best = std::min(best, SecondsSince(start));
    }
    return best;
}

}  // namespace
}  // namespace dorvel::bench

int main(int argc, char** argv) {
    using namespace dorvel::bench;
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_gang CLI FIRMWARE\n");
        return 2;
    }
    const double one = GangSeconds(argv[1], argv[2], 1);
    for (const auto& [units, target] : {std::pair{4, "<= 1.15"}, std::pair{10, "<= 1.3"},
                                        std::pair{16, "<= 1.2"}, std::pair{32, "<= 1.3"}}) {
        const double gang = one > 0 ? GangSeconds(argv[1], argv[2], units) : -1.0;
        const std::string measure =
            "Gang of " + std::to_string(units) + " KR32M3x, latency=1: wall / one unit";
        if (gang <= 0) {
            std::printf("%-52s %7s  %-7s %s\n", measure.c_str(), "-", target,
                        "the simulated run failed");
            continue;
        }
        char detail[96];
        std::snprintf(detail, sizeof detail, "%.2f s / %.2f s", gang, one);
        PrintRow(measure, gang / one, target, detail);
    }
    return 0;
}
