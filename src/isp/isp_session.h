#pragma once

#include <cstdint>

#include "hid/hid_link.h"
#include "isp/boot_page.h"
#include "isp/chip_table.h"
#include "isp/isp_command.h"
#include "isp/session_sink.h"

namespace dorvel {

// The worker-side session object: created once by the front end and reused by every session.
// A session clears what it needs at its start; nothing else is reset between sessions.
//
// Everything a session changes while it runs is here or on its link: two sessions with two links
// share no changing state and may run at the same time on two threads.
class IspSession {
public:
    IspSession() = default;
    explicit IspSession(HidLink& link) : m_command(link) {}

    // The transport of every report and wait of the session, given here or at construction
    // before anything else is asked of the session; it must outlive the session's runs. Without
    // one the session stops the program (ISP_Command::Link).
    void SetLink(HidLink* link) { m_command.m_link = link; }
    HidLink& Link() const { return m_command.Link(); }

    // Asks the running (or the next) session to stop: from then on no command is sent, waits
    // end early, and the session ends with one log line and a failed result. The request stays
    // until ClearStop, which a front end calls before it starts a session.
    void RequestStop() { Link().Stop().Request(); }
    void ClearStop() { Link().Stop().Clear(); }
    bool StopRequested() const { return Link().StopRequested(); }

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
    TargetChip m_chip{};  // the session's copy of its chip row (run-time fields filled in)
    bool m_checkDataEnabled = false;
    int32_t m_checkDataValue = 0;
    BootPageSource m_bootPageSource = LoadInstalledBootPage;
    double m_totalSeconds = 0.0;  // the last session's total time, as its last log line gives it
    // The image bytes the last session sent, or tried to send, in program blocks: [begin, end),
    // empty when it sent none. A byte outside this range is certainly not in the chip's flash
    // from this session, so a serial there may be given to another unit.
    int64_t m_sentBegin = 0;
    int64_t m_sentEnd = 0;
    // Whether image bytes [begin, end) may have reached the chip in the last session.
    bool MayHaveSent(int64_t begin, int64_t end) const {
        return m_sentBegin < m_sentEnd && begin < m_sentEnd && m_sentBegin < end;
    }
};

}  // namespace dorvel
