#pragma once

// The one table bench/run prints: every benchmark program writes its rows in this layout, and
// bench/run prints the heading once above them.

#include <chrono>
#include <cstdio>
#include <string>

namespace dorvel::bench {

inline void PrintRow(const std::string& measure, double ratio, const std::string& target,
                     const std::string& detail) {
    std::printf("%-52s %7.3f  %-7s %s\n", measure.c_str(), ratio, target.c_str(), detail.c_str());
    std::fflush(stdout);
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace dorvel::bench
