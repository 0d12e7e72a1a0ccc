/*
 * Wraps one /dev/uhid descriptor as a move-only kernel HID device. Create sends UHID_CREATE2 with
 * the spec's IDs, strings and report descriptor. Read takes the kernel's queued events one at a
 * time, and ReplyGet and ReplySet answer report requests by the id the kernel gave them. Every
 * message goes out through Write as one whole uhid_event, and closing the descriptor ends the
 * device.
 */
#include "uhid_device.h"

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace dorvel::kernel {
namespace {

constexpr const char* kUhidPath = "/dev/uhid";

template <size_t N>
void CopyText(uint8_t (&target)[N], const std::string& text) {
    // Cut to N-1 bytes so the terminating NUL always fits: a 200-character text in a 128-byte
    // field keeps 127.
    const size_t length = std::min(text.size(), N - 1);
    std::memcpy(target, text.data(), length);
    target[length] = 0;
}

}  // namespace

std::optional<UhidDevice> UhidDevice::Create(const UhidDeviceSpec& spec, std::string& error) {
    uhid_event event{};
    // Checked before opening, so an oversized descriptor leaves nothing to close.
    if (spec.descriptor.size() > sizeof event.u.create2.rd_data) {
        error = "report descriptor of " + std::to_string(spec.descriptor.size()) +
                " bytes is too long for uhid";
        return std::nullopt;
    }
    const int fd = ::open(kUhidPath, O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = std::string("cannot open ") + kUhidPath + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // Owned at once, so the destructor closes the descriptor on the failure path below.
    UhidDevice device(fd);
    event.type = UHID_CREATE2;
    uhid_create2_req& request = event.u.create2;
    CopyText(request.name, spec.name);
    CopyText(request.phys, spec.phys);
    CopyText(request.uniq, spec.uniq);
    // The check above keeps the size within rd_data, so the 16-bit cast loses nothing.
    request.rd_size = static_cast<uint16_t>(spec.descriptor.size());
    request.bus = BUS_USB;
    request.vendor = spec.vendorId;
    request.product = spec.productId;
    request.version = spec.version;
    std::copy(spec.descriptor.begin(), spec.descriptor.end(), request.rd_data);
    if (!device.Write(event)) {
        error = std::string("UHID_CREATE2 refused: ") + std::strerror(errno);
        return std::nullopt;
    }
    return device;
}

// The source is left at -1, so its destructor closes nothing; returning the device out of Create
// relies on this.
UhidDevice::UhidDevice(UhidDevice&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

UhidDevice& UhidDevice::operator=(UhidDevice&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

UhidDevice::~UhidDevice() {
    if (m_fd >= 0) {
        ::close(m_fd);  // destroys the device
    }
}

std::optional<uhid_event> UhidDevice::Read() {
    uhid_event event{};
    // With nothing queued, the non-blocking read fails with EAGAIN, and that comes back as
    // nothing, like end of file.
    const ssize_t got = ::read(m_fd, &event, sizeof event);
    if (got <= 0) {
        return std::nullopt;
    }
    return event;
}

bool UhidDevice::ReplyGet(uint32_t id, const uint8_t* data, size_t size, uint16_t error) {
    uhid_event event{};
    event.type = UHID_GET_REPORT_REPLY;
    event.u.get_report_reply.id = id;
    event.u.get_report_reply.err = error;
    if (error == 0) {
        // The data is cut to the reply's buffer; when an error is given, no data is sent and the
        // size stays zero.
        size = std::min(size, sizeof event.u.get_report_reply.data);
        event.u.get_report_reply.size = static_cast<uint16_t>(size);
        std::memcpy(event.u.get_report_reply.data, data, size);
    }
    return Write(event);
}

bool UhidDevice::ReplySet(uint32_t id, uint16_t error) {
    uhid_event event{};
    event.type = UHID_SET_REPORT_REPLY;
    event.u.set_report_reply.id = id;
    event.u.set_report_reply.err = error;
    return Write(event);
}

bool UhidDevice::Write(const uhid_event& event) {
    const ssize_t written = ::write(m_fd, &event, sizeof event);
    // A short write counts as failure; Create reports errno after a failed Write.
    return written == static_cast<ssize_t>(sizeof event);
}

}  // namespace dorvel::kernel
