/*
 * Helpers that in-VM tests share: paths into the rig, a generated KR8 firmware file, running the
 * command-line program and parsing its JSON, and reading a hidraw node's sysfs entries.
 * ServerFixture starts a device server and waits for its hidraw nodes. On destruction it stops the
 * server and compares the malformed-report count in the log with the expected one.
 */
#include "vm_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "image/image_files.h"
#include "isp/chip_table.h"

namespace dorvel::kernel {
namespace {

namespace fs = std::filesystem;

constexpr size_t kKr8ImageBytes = 0x5000;  // at least; longer when the stamp lies beyond
constexpr size_t kProgramBytes = 0x800;

}  // namespace

std::string Firmware(const std::string& name) {
    return RigPath("firmware/" + name);
}

// The file is keyed by chip name in /tmp; an existing one is returned untouched, so later calls in
// a run reuse the first file.
std::string MadeKr8File(const std::string& chipName) {
    const std::string path = "/tmp/" + chipName + "-made.KR8";
    if (fs::exists(path)) {
        return path;
    }
    const int row = FindChipRow(chipName.c_str());
    const TargetChip& chip = g_targetChips[row];
    const FamilyParams& family = g_familyParams[chip.baseFamily];
    // The version word address counts 16-bit words, so the stamp's byte offset is twice it.
    const auto stampAt = static_cast<size_t>(2 * family.versionWordAddress);
    // The size rounds the stamp's end up to a 256-byte boundary, at least 0x5000: stampAt 0x5FFE
    // gives 0x6002, then 0x6101, masked to 0x6100.
    std::vector<uint8_t> image(std::max(kKr8ImageBytes, (stampAt + 4 + 0xFF) & ~size_t{0xFF}),
                               0xFF);
    // Seeding with the chip's row makes the program bytes repeatable per chip yet differ between
    // chips.
    std::mt19937 random(static_cast<uint32_t>(row));
    for (size_t i = 0; i < kProgramBytes; ++i) {
        image[i] = static_cast<uint8_t>(random());
    }
    const uint8_t stamp[4] = {chip.versionId[0], chip.versionId[1], 0, 0};
    std::copy(stamp, stamp + 4, image.begin() + static_cast<std::ptrdiff_t>(stampAt));
    std::string header = chipName + " firmware made by the kernel rig";
    // Pads with NULs, or cuts the text, to exactly the header size.
    header.resize(kKr8HeaderSize, '\0');
    std::ofstream out(path, std::ios::binary);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    return path;
}

CommandResult RunCli(const std::vector<std::string>& args, int uid) {
    std::vector<std::string> argv{RigPath("bin/dorvel-isp-cli")};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv, kCliTimeout, uid);
}

nlohmann::json JsonOf(const CommandResult& result) {
    // Parsing without exceptions yields a discarded value instead of throwing on bad output.
    return nlohmann::json::parse(result.out, nullptr, false);
}

std::string HidDeviceName(const std::string& node) {
    std::error_code error;
    const fs::path device =
        fs::canonical(fs::path("/sys/class/hidraw") / fs::path(node).filename() / "device", error);
    return error ? std::string() : device.filename().string();
}

std::string HidIdOf(const std::string& node) {
    std::ifstream in(fs::path("/sys/class/hidraw") / fs::path(node).filename() / "device" /
                     "uevent");
    for (std::string line; std::getline(in, line);) {
        // A prefix test; substr(7) drops "HID_ID=". A missing file or line gives an empty string.
        if (line.rfind("HID_ID=", 0) == 0) {
            return line.substr(7);
        }
    }
    return {};
}

int NodeNumber(const std::string& node) {
    // "/dev/hidraw3": the last non-digit 'w' is at 10, so "3" is parsed; no trailing digits gives
    // -1.
    const size_t digits = node.find_last_not_of("0123456789");
    return digits + 1 < node.size() ? std::stoi(node.substr(digits + 1)) : -1;
}

ServerFixture::ServerFixture(const std::vector<std::string>& args, size_t nodes,
                             int expectedMalformed)
    : m_server(args), m_expectedMalformed(expectedMalformed) {
    m_ready = WaitNodes(nodes);
}

ServerFixture::~ServerFixture() {
    const std::string log = m_server.Stop();
    EXPECT_EQ(DeviceServer::MalformedIn(log), m_expectedMalformed) << "server log:\n" << log;
    // Any failure in the test, not only the count above, prints the whole server log.
    if (testing::Test::HasFailure()) {
        std::printf("server log:\n%s", log.c_str());
    }
}

bool ServerFixture::WaitNodes(size_t count) {
    const auto nodes = m_server.WaitReady(count);
    if (nodes) {
        // On a timeout the earlier node list stays.
        m_nodes = *nodes;
    }
    return nodes.has_value();
}

void RigLine(const std::string& kind, const std::string& text) {
    std::printf("RIG-%s %s\n", kind.c_str(), text.c_str());
    // Flushing keeps these lines in order with output that other writers interleave.
    std::fflush(stdout);
}

}  // namespace dorvel::kernel
