#pragma once

#include <linux/uhid.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dorvel::kernel {

struct UhidDeviceSpec {
    std::string name;  // the kernel's HID_NAME
    std::string phys;  // HID_PHYS
    std::string uniq;  // HID_UNIQ
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t version = 0;
    std::vector<uint8_t> descriptor;
};

// One kernel HID device made through /dev/uhid. The device lives as long as the descriptor is
// open; the destructor takes it off the bus (the kernel then aborts any request that is still
// waiting for an answer).
class UhidDevice {
public:
    // Empty error on success; otherwise what failed, with the system's reason.
    static std::optional<UhidDevice> Create(const UhidDeviceSpec& spec, std::string& error);

    UhidDevice(UhidDevice&& other) noexcept;
    UhidDevice& operator=(UhidDevice&& other) noexcept;
    UhidDevice(const UhidDevice&) = delete;
    UhidDevice& operator=(const UhidDevice&) = delete;
    ~UhidDevice();

    int Fd() const { return m_fd; }

    // The next event the kernel has queued; nothing when none is waiting (the descriptor does
    // not block).
    std::optional<uhid_event> Read();

    // Answers the request `id`. A non-zero error makes the caller's ioctl fail; the data of a
    // get carries the report ID in byte 0, as hidraw hands it to the caller.
    bool ReplyGet(uint32_t id, const uint8_t* data, size_t size, uint16_t error = 0);
    bool ReplySet(uint32_t id, uint16_t error = 0);

private:
    explicit UhidDevice(int fd) : m_fd(fd) {}
    bool Write(const uhid_event& event);

    int m_fd = -1;
};

}  // namespace dorvel::kernel
