#include "isp/session_dispatch.h"

#include <cstdio>
#include <exception>
#include <string>

#include "hid/wait.h"
#include "isp/chip_table.h"
#include "isp/session_entry.h"
#include "isp/session_report.h"
#include "isp/session_texts.h"

namespace dorvel {
namespace {

// The session's own last lines must not depend on a front end that throws.
void LogQuietly(IspSession& session, const std::string& text) {
    try {
        LogText(session, text);
    } catch (...) {
        // Nothing left to tell it with; the result still follows.
    }
}

// A routine never throws by design; should the sink or the allocator throw all the same, the
// session still ends with its log line and exactly one result.
bool RunRoutine(IspSession& session, const SessionParams& params) {
    if (params.chipRow < 0 || params.chipRow >= kTargetChipCount) {
        return false;
    }
    const SessionRoutine routine = SessionRoutineFor(g_targetChips[params.chipRow].sessionKind);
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
    Waiter& clock = CurrentWaiter();
    const double startMs = clock.NowMs();
    session.m_command.m_slot = params.targetSlot;
    const bool ok = RunRoutine(session, params);
    session.m_totalSeconds = (clock.NowMs() - startMs) / 1000.0;
    char text[64];
    std::snprintf(text, sizeof text, texts::kTotalTime, session.m_totalSeconds);
    LogQuietly(session, text);
    if (session.m_sink != nullptr) {
        session.m_sink->Result(ok);
    }
}

}  // namespace dorvel
