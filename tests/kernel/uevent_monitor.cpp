/*
 * Reads device uevents straight from the kernel's netlink group, with no udevd involved. Open
 * binds a non-blocking socket to that group. ReadAll drains every waiting datagram and keeps those
 * sent by the kernel that are whole and parse. ParseUevent fills a DeviceEvent from one message,
 * and IsHidrawChange picks the events that can change hidraw discovery.
 */
#include "uevent_monitor.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace dorvel::kernel {
namespace {

// Group 1 carries the events the kernel itself broadcasts.
constexpr unsigned kKernelGroup = 1;
constexpr int kReceiveBuffer = 1 << 20;  // a burst of re-enumerations must not overflow it
// A longer message arrives cut short with MSG_TRUNC set, and ReadAll drops it.
constexpr size_t kMessageBytes = 8192;

}  // namespace

UeventMonitor::~UeventMonitor() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool UeventMonitor::Open(std::string& error) {
    m_fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (m_fd < 0) {
        error = std::string("netlink socket: ") + std::strerror(errno);
        return false;
    }
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = kKernelGroup;
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        error = std::string("netlink bind: ") + std::strerror(errno);
        ::close(m_fd);
        // Reset so that the destructor does not close the descriptor a second time.
        m_fd = -1;
        return false;
    }
    return true;
}

std::vector<DeviceEvent> UeventMonitor::ReadAll() {
    std::vector<DeviceEvent> events;
    char buffer[kMessageBytes];
    for (;;) {
        sockaddr_nl sender{};
        iovec io{buffer, sizeof buffer};
        msghdr header{};
        header.msg_name = &sender;
        header.msg_namelen = sizeof sender;
        header.msg_iov = &io;
        header.msg_iovlen = 1;
        const ssize_t got = ::recvmsg(m_fd, &header, 0);
        // ENOBUFS reports an overflow, but the socket stays usable, so reading goes on.
        if (got < 0 && errno == ENOBUFS) {
            continue;  // some events were lost; the caller re-runs discovery anyway
        }
        // The socket does not block, so an empty queue fails with EAGAIN and ends the loop with
        // what was gathered; zero and any other error end it too.
        if (got <= 0) {
            return events;
        }
        // Only the kernel (port 0) speaks on this group; anything else is forged.
        DeviceEvent event;
        if (sender.nl_pid == 0 && (header.msg_flags & MSG_TRUNC) == 0 &&
            ParseUevent(buffer, static_cast<size_t>(got), event)) {
            events.push_back(std::move(event));
        }
    }
}

bool ParseUevent(const char* message, size_t length, DeviceEvent& event) {
    const std::string_view all(message, length);
    // The header runs to the first NUL and must hold '@' after at least one byte: "add@/devices/x"
    // passes, while "@/devices/x", a header without '@' and a message without any NUL are
    // rejected.
    const size_t headerEnd = all.find('\0');
    if (headerEnd == std::string_view::npos || all.substr(0, headerEnd).find('@') == 0 ||
        all.substr(0, headerEnd).find('@') == std::string_view::npos) {
        return false;
    }
    // Each field runs to the next NUL or to the end of the message; fields without '=' and unknown
    // keys are skipped, and a repeated key keeps its last value.
    for (size_t at = headerEnd + 1; at < all.size();) {
        size_t end = all.find('\0', at);
        if (end == std::string_view::npos) {
            end = all.size();
        }
        const std::string_view field = all.substr(at, end - at);
        at = end + 1;
        const size_t equals = field.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = field.substr(0, equals);
        const std::string value(field.substr(equals + 1));
        if (key == "ACTION") {
            event.action = value;
        } else if (key == "SUBSYSTEM") {
            event.subsystem = value;
        } else if (key == "DEVPATH") {
            event.devpath = value;
        } else if (key == "DEVNAME") {
            event.devname = value;
        }
    }
    // Action and devpath come from the KEY=VALUE fields, not from the header, so a message with
    // only a header is rejected.
    return !event.action.empty() && !event.devpath.empty();
}

bool IsHidrawChange(const DeviceEvent& event) {
    return event.subsystem == "hidraw" && (event.action == "add" || event.action == "remove");
}

}  // namespace dorvel::kernel
