// Loading a HEX file that fills the whole 256 KiB buffer in 16-byte records: the whole process
// of "dorvel-isp-cli image" against objcopy converting the same file to binary.
//
// Usage: bench_hex_load DORVEL_ISP_CLI OBJCOPY [RUNS]

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_process.h"
#include "bench_table.h"

namespace dorvel::bench {
namespace {

// The buffer is 0x40000 bytes (256 KiB), written as 16384 data records of 16 bytes each.
constexpr size_t kBufferSize = 0x40000;

// Builds one Intel HEX record: the byte count, 16-bit address and type are summed with the data,
// and the checksum is that sum's two's complement. For example, length 2, address 0, type 0x04 and
// data {0, 1} sum to 7, giving ":020000040001F9".
std::string Record(uint32_t address, uint8_t type, const uint8_t* data, size_t length) {
    char text[64];
    uint8_t sum = static_cast<uint8_t>(length + (address >> 8) + address + type);
    std::string line;
    std::snprintf(text, sizeof text, ":%02zX%04X%02X", length, address & 0xFFFF, type);
    line = text;
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(text, sizeof text, "%02X", data[i]);
        line += text;
        sum = static_cast<uint8_t>(sum + data[i]);
    }
    std::snprintf(text, sizeof text, "%02X\r\n", static_cast<uint8_t>(-sum));
    return line + text;
}

// A fixed seed makes every run write the same file, so timings compare like with like.
std::string WholeBufferHex() {
    std::vector<uint8_t> bytes(kBufferSize);
    uint32_t state = 99;
    for (uint8_t& byte : bytes) {
        // One linear congruential step; the top byte becomes the data byte.
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    std::string text;
    for (uint32_t address = 0; address < kBufferSize; address += 16) {
        // At each 64 KiB boundary an extended linear address record (type 0x04) sets the upper 16
        // bits of the address. For example, at 0x10000 it carries {0, 1}. That is four such
        // records for 256 KiB.
        if ((address & 0xFFFF) == 0) {
            const uint8_t upper[2] = {0, static_cast<uint8_t>(address >> 16)};
            text += Record(0, 0x04, upper, 2);
        }
        text += Record(address, 0x00, bytes.data() + address, 16);
    }
    // The end-of-file record closes the file.
    return text + ":00000001FF\r\n";
}

struct ProcessTime {
    double wall = -1.0;  // negative when the process failed
    double cpu = 0.0;    // user + system time of the process
};

double Seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// Wall and CPU time of one whole process, its output thrown away. The CPU time shows what the
// wall time would be on a machine that no other process keeps busy.
ProcessTime TimeProcess(const std::vector<std::string>& command) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = SpawnQuiet(command);
    if (pid < 0) {
        // A default ProcessTime has a negative wall time, which Run treats as a failed command.
        return {};
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double seconds = SecondsSince(start);
    // A crash, a signal or a non-zero exit all count as failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return {};
    }
    // The wall time includes the spawn. The CPU time comes from wait4's rusage for this child
    // alone.
    return {seconds, Seconds(usage.ru_utime) + Seconds(usage.ru_stime)};
}

// Needs at least one value. With an even count it takes the upper of the two middle values; with
// 21 runs it takes the 11th.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A missing or unreadable file reads as empty.
std::vector<char> ReadAll(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

int Run(const std::string& cli, const std::string& objcopy, int runs) {
    std::string folder = (std::filesystem::temp_directory_path() / "dorvel-bench-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in the string's own buffer, so folder names the created
    // directory afterwards.
    if (::mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path dir = folder;
    const std::string hex = (dir / "whole.hex").string();
    std::ofstream(hex, std::ios::binary) << WholeBufferHex();
    const std::string ours = (dir / "ours.bin").string();
    const std::string theirs = (dir / "objcopy.bin").string();
    const std::vector<std::string> ourCommand = {cli,      "image", "--chip", "KR32M60",
                                                 "--file", hex,     "--out",  ours};
    const std::vector<std::string> theirCommand = {objcopy,  "-I", "ihex", "-O",
                                                   "binary", hex,  theirs};
    std::vector<double> ourTimes;
    std::vector<double> theirTimes;
    std::vector<double> ourCpu;
    std::vector<double> theirCpu;
    bool failed = false;
    for (int i = 0; i < runs && !failed; ++i) {  // interleaved, so both see the same machine
        const ProcessTime our = TimeProcess(ourCommand);
        const ProcessTime their = TimeProcess(theirCommand);
        ourTimes.push_back(our.wall);
        theirTimes.push_back(their.wall);
        ourCpu.push_back(our.cpu);
        theirCpu.push_back(their.cpu);
        // The failing run's times are still pushed, but the loop stops, and Run returns before any
        // median is taken.
        failed = our.wall < 0 || their.wall < 0;
    }
    // The two binaries are compared byte for byte, so the speed figure is only meaningful when
    // both tools wrote the same image.
    const bool same = !failed && ReadAll(ours) == ReadAll(theirs);
    std::error_code ignored;
    // The directory is removed before either return; removal errors are ignored.
    std::filesystem::remove_all(dir, ignored);
    if (failed) {
        std::fprintf(stderr, "bench_hex_load: a command failed\n");
        return 1;
    }
    const double our = Median(ourTimes);
    const double their = Median(theirTimes);
    const double ourCpuTime = Median(ourCpu);
    const double theirCpuTime = Median(theirCpu);
    char detail[200];
    std::snprintf(detail, sizeof detail,
                  "median of %d: %.2f ms vs %.2f ms; CPU %.2f ms vs %.2f ms (%.3f); outputs %s",
                  runs, our * 1000.0, their * 1000.0, ourCpuTime * 1000.0, theirCpuTime * 1000.0,
                  theirCpuTime > 0 ? ourCpuTime / theirCpuTime : 0.0,
                  same ? "identical" : "DIFFER");
    PrintRow("HEX load, 256 KiB: cli image / objcopy", our / their, "<= 0.5", detail);
    // The row is printed even when the outputs differ, but the exit status then reports failure.
    return same ? 0 : 1;
}

}  // namespace
}  // namespace dorvel::bench

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DORVEL_ISP_CLI OBJCOPY [RUNS]\n", argv[0]);
        return 2;
    }
    // A non-numeric RUNS reads as 0 through atoi and is raised to 1.
    return dorvel::bench::Run(argv[1], argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 21);
}
