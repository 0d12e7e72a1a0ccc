/*
 * Watches udev's netlink events for hidraw devices and turns "add" and "remove" actions into
 * DeviceChanged signals. The constructor builds the context, monitor, filter and socket notifier
 * in that order; a failing step returns early and leaves m_notifier null, so IsWatching reports
 * false. OnReadable reads one event per notification.
 */
#include "ui/device_monitor.h"

#include <libudev.h>

#include <QSocketNotifier>
#include <cstring>

#include "ui/main_window.h"

namespace dorvel {

DeviceMonitor::DeviceMonitor(QObject* parent) : QObject(parent) {
    m_udev = udev_new();
    if (m_udev == nullptr) {
        return;
    }
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (m_monitor == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(m_monitor) < 0) {
        return;
    }
    const int fd = udev_monitor_get_fd(m_monitor);
    if (fd < 0) {
        return;
    }
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &DeviceMonitor::OnReadable);
}

// The notifier goes first, so nothing watches the monitor's socket once the monitor is released.
DeviceMonitor::~DeviceMonitor() {
    delete m_notifier;
    if (m_monitor != nullptr) {
        udev_monitor_unref(m_monitor);
    }
    if (m_udev != nullptr) {
        udev_unref(m_udev);
    }
}

void DeviceMonitor::OnReadable() {
    udev_device* device = udev_monitor_receive_device(m_monitor);
    if (device == nullptr) {
        return;
    }
    const char* action = udev_device_get_action(device);
    // Any other action, such as "change", leaves event at 0 and emits nothing.
    unsigned event = 0;
    if (action != nullptr && std::strcmp(action, "add") == 0) {
        event = kDeviceArrival;
    } else if (action != nullptr && std::strcmp(action, "remove") == 0) {
        event = kDeviceRemoveComplete;
    }
    // The action string belongs to the device, so it is compared before this release.
    udev_device_unref(device);
    if (event != 0) {
        emit DeviceChanged(event);
    }
}

}  // namespace dorvel
