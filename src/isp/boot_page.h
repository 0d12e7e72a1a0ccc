#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dorvel {

// The KR8M396D option page from word 0x0F00 to 0x0FF7 holds the chip's own boot code and USB
// descriptors. The program does not carry those bytes: they are chip data installed beside it,
// and a session that cannot find them stops before it erases the option page.
inline constexpr size_t kBootPageSize = 496;  // 62 blocks of 8 bytes
inline constexpr const char* kBootPageFileName = "bootpage-KR8M396D.bin";
inline constexpr const char* kBootPageDirVariable = "DORVEL_ISP_DATADIR";

struct BootPageResult {
    bool ok = false;
    std::vector<uint8_t> bytes;  // kBootPageSize bytes when ok
    std::string error;           // the log line when not ok
};

using BootPageSource = std::function<BootPageResult()>;

// Where the installed file is looked for, in order: $DORVEL_ISP_DATADIR alone when it is set;
// otherwise <executable dir>/../share/dorvel-isp, then the executable's own folder.
std::vector<std::string> BootPageCandidates();

// Reads the first candidate that exists; a missing file or one of the wrong size is an error.
BootPageResult LoadInstalledBootPage();
BootPageResult LoadBootPageFile(const std::string& path);

// Runs a source and checks what it gives: no source, or a page that is not kBootPageSize bytes,
// is an error with its log line.
BootPageResult ReadBootPage(const BootPageSource& source);

// A page for tests and the simulator: recognisably not boot code (ASCII filler), so it can never
// be mistaken for the chip's data.
std::vector<uint8_t> MakeTestBootPage();
BootPageSource TestBootPageSource();

}  // namespace dorvel
