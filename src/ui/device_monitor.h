#pragma once

#include <QObject>

struct udev;
struct udev_monitor;
class QSocketNotifier;

namespace dorvel {

// HID interfaces coming and going, from the kernel's udev events on the hidraw subsystem, read
// on the window's thread. A system without udev (a container, say) gives no events and no error:
// the window then keeps the Start state its first device check gave it.
class DeviceMonitor : public QObject {
    Q_OBJECT
public:
    explicit DeviceMonitor(QObject* parent = nullptr);
    ~DeviceMonitor() override;

    bool IsWatching() const { return m_notifier != nullptr; }

signals:
    // kDeviceArrival or kDeviceRemoveComplete.
    void DeviceChanged(unsigned event);

private:
    void OnReadable();

    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace dorvel
