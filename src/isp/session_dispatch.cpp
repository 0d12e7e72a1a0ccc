#include "isp/session_dispatch.h"

#include <cstdio>
#include <exception>
#include <string>

#include "hid/hid_link.h"
#include "isp/chip_table.h"
#include "isp/session_entry.h"
#include "isp/session_report.h"
#include "isp/session_texts.h"

namespace dorvel {
namespace {

// The session's own last lines must not depend on a front end that throws.
void LogQuietly(SessionSink* sink, const std::string& text) {
    if (sink == nullptr) {
        return;
    }
    try {
        sink->Log(text);
    } catch (...) {
        // Nothing left to tell it with; the result still follows.
    }
}

void LogQuietly(IspSession& session, const std::string& text) {
    LogQuietly(session.StopRequested() ? nullptr : session.m_sink, text);
}

// A routine never throws by design; should the sink or the allocator throw all the same, the
// session still ends with its log line and exactly one result.
bool RunRoutine(IspSession& session, const SessionParams& params) {
    if (params.chipRow < 0 || params.chipRow >= kTargetChipCount) {
        return false;
    }
    session.m_chip = g_targetChips[params.chipRow];
    const SessionRoutine routine = SessionRoutineFor(session.m_chip.sessionKind);
    if (routine == nullptr) {
        return false;
    }
    try {
        return routine(session, params);
    } catch (const std::exception& error) {
        LogQuietly(session, std::string("Session aborted: ") + error.what());
    } catch (...) {
        LogQuietly(session, "Session aborted.");
    }
    return false;
}

}  // namespace

void RunSession(IspSession& session, const SessionParams& params) {
    Waiter& clock = session.Link().GetWaiter();
    const double startMs = clock.NowMs();
    session.m_command.m_slot = params.targetSlot;
    session.m_sentBegin = 0;
    session.m_sentEnd = 0;
    bool ok = RunRoutine(session, params);
    session.m_totalSeconds = (clock.NowMs() - startMs) / 1000.0;
    char text[96];
    if (session.StopRequested()) {
        // Whatever the flow made of its refused commands, a stopped session has not programmed
        // the chip. Its one line goes to the sink directly: LogText is silent after a stop.
        ok = false;
        std::snprintf(text, sizeof text, texts::kSessionStopped, session.m_totalSeconds);
        LogQuietly(session.m_sink, text);
    } else {
        std::snprintf(text, sizeof text, texts::kTotalTime, session.m_totalSeconds);
        LogQuietly(session, text);
    }
    if (session.m_sink != nullptr) {
        session.m_sink->Result(ok);
    }
}

}  // namespace dorvel
