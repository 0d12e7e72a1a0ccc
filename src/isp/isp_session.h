#pragma once

#include <cstdint>

#include "isp/boot_page.h"
#include "isp/isp_command.h"
#include "isp/session_sink.h"

namespace dorvel {

// The worker-side session object: created once by the front end and reused by every session.
// A session clears what it needs at its start; nothing else is reset between sessions.
class IspSession {
public:
    void SetSink(SessionSink* sink) { m_sink = sink; }
    void SetCheckData(bool enabled, int32_t value) {
        m_checkDataEnabled = enabled;
        m_checkDataValue = value;
    }
    // Where the KR8M396D option-page flow gets its boot page; the installed file by default.
    void SetBootPageSource(BootPageSource source) { m_bootPageSource = std::move(source); }

    SessionSink* m_sink = nullptr;
    uint8_t m_deviceVersion[4] = {};
    uint8_t m_extraVersion[4] = {};  // 32-bit chips: bytes 2, 3 hold the security word
    uint8_t m_imageVersion[4] = {};
    bool m_securityChange = true;  // KR32M82: write the security word after the verify
    uint8_t* m_image = nullptr;
    ISP_Command m_command;
    bool m_checkDataEnabled = false;
    int32_t m_checkDataValue = 0;
    BootPageSource m_bootPageSource = LoadInstalledBootPage;
    double m_totalSeconds = 0.0;  // the last session's total time, as its last log line gives it
};

}  // namespace dorvel
