#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hid/hid_backend.h"

namespace dorvel {

// HID interfaces of a Windows machine through SetupAPI and hid.dll. Paths are the interfaces'
// device paths in UTF-8 (UTF-16 only inside the implementation); the instance text and port
// come from the location of the USB device above each interface (HidInstanceText), and are the
// device's instance ID with no port where there is none (Wine).
//
// Enumeration opens each interface with no access, so a device that another program holds is
// still listed with its attributes and capabilities; Probe and the reports open it for read and
// write, shared with other readers and writers. As on Linux, the handle a report opened is kept
// for the next report on that path, and closed when discovery no longer lists the path, when
// Release says the device is about to restart, when a report on it fails, or with the backend.
// A report that fails on a kept handle because its device left is tried once more on a fresh
// open of the path when that open succeeds: a unit that came back under the same path goes on.
//
// Thread-safe: the reports of a session and a discovery on another thread may meet here.
class Win32HidBackend : public HidBackend {
public:
    Win32HidBackend();
    ~Win32HidBackend() override;
    Win32HidBackend(const Win32HidBackend&) = delete;
    Win32HidBackend& operator=(const Win32HidBackend&) = delete;

    std::vector<HidInterfaceInfo> Enumerate() override;
    HidOpenStatus Probe(const std::string& path) override;
    bool SetFeature(const std::string& path, const uint8_t* report, size_t length) override;
    bool GetFeature(const std::string& path, uint8_t* report, size_t length) override;
    // The Windows error code (GetLastError) of the last report that failed; 0 after a success.
    int LastError() const override { return m_lastError.load(); }
    void Release(const std::string& path) override;

    size_t KeptHandleCount() const;

private:
    struct Handle;  // an open HANDLE, closed when the last holder lets go
    using HandlePtr = std::shared_ptr<const Handle>;
    struct Acquired {
        HandlePtr handle;  // null when the path would not open
        unsigned long error = 0;
        bool fresh = false;  // opened by this call, not kept from an earlier report
    };

    Acquired Acquire(const std::string& path);
    void Drop(const std::string& path, const HandlePtr& handle);
    // Runs transfer on the handle of path (kept, or opened again); false with the error in
    // m_lastError.
    template <typename Transfer>
    bool Run(const std::string& path, Transfer&& transfer);

    mutable std::mutex m_mutex;
    std::map<std::string, HandlePtr> m_kept;
    std::atomic<int> m_lastError{0};
};

}  // namespace dorvel
