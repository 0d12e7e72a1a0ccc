#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "vm_process.h"

// What the in-VM tests share: the device server of one test, the command-line program, sysfs.
namespace dorvel::kernel {

inline constexpr std::chrono::seconds kCliTimeout{180};
inline constexpr int kUnprivilegedUid = 65534;

std::string Firmware(const std::string& name);  // a sample file the rig copied in
// A KR8 file for a chip whose row has no sample in the tree: program bytes, the version stamp
// the chip's boot loader reports, default code options. Written once per run.
std::string MadeKr8File(const std::string& chipName);

CommandResult RunCli(const std::vector<std::string>& args, int uid = -1);
nlohmann::json JsonOf(const CommandResult& result);  // null when stdout is not one document

// The HID device folder's name in sysfs (0003:2E7B:7300.0001): the instance text of a device
// without a USB parent.
std::string HidDeviceName(const std::string& node);
std::string HidIdOf(const std::string& node);  // the HID_ID line of the node's device
int NodeNumber(const std::string& node);       // 3 for /dev/hidraw3

// The server of one test. On destruction it is stopped, and the test fails if the host sent it
// another count of reports of the wrong type, report ID or length than expected (none).
class ServerFixture {
public:
    ServerFixture(const std::vector<std::string>& args, size_t nodes, int expectedMalformed = 0);
    ~ServerFixture();
    ServerFixture(const ServerFixture&) = delete;
    ServerFixture& operator=(const ServerFixture&) = delete;

    bool Ready() const { return m_ready; }
    const std::vector<std::string>& Nodes() const { return m_nodes; }
    DeviceServer& Server() { return m_server; }
    bool WaitNodes(size_t count);  // the next "ready" with that many nodes; updates Nodes()

private:
    DeviceServer m_server;
    std::vector<std::string> m_nodes;
    bool m_ready = false;
    int m_expectedMalformed = 0;
};

// One line the rig copies into its summary: a figure or a fact measured in this run.
void RigLine(const std::string& kind, const std::string& text);

}  // namespace dorvel::kernel
