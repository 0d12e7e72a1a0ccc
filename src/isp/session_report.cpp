/*
 * Routes a session's log lines, stage, progress and X'tal question to its SessionSink, and turns
 * failed command results into log lines. Every message goes through LiveSink, so a stop request or
 * a missing sink silences them all at once. ReportResult builds its line from two tables whose
 * lengths are pinned by static_asserts and adds the link's system error when a report could not be
 * sent or read.
 */
#include "isp/session_report.h"

#include <cstring>
#include <iterator>

#include "isp/isp_session.h"
#include "isp/session_texts.h"
#include "platform/file.h"

namespace dorvel {

const char* const g_resultLabels[] = {
    "Command Out :",      "Command In :",       "Command Header :",
    "Command Sequence :", "Command Response :", "Command OK:",
};

// The order must follow the SessionStep values one for one; the asserts below check only the
// count, so a name inserted out of place shifts every later step's log text.
const char* const g_stepNames[] = {
    "Dummy",
    "Get Firmware Version (0x01)",
    "Compare ISP Password (0x02)",
    "Set Encryption Algorithm (0x03)",
    "Enable Erase (0x04)",
    "Enable Program (0x05)",
    "Get Check Sum (0x06)",
    "Return User Mode (0x07)",
    "Set Code Option (0x08)",
    "Get Code Option (0x09)",
    "FW Version is not for this chip. ",
    "This FW Version. is not supported. ",
    "FW Version in KR8 does not match that of USB Device. ",
    "Enter ISP Mode (0x20) ",
    "Get Firmware Version (0x21)",
    "Compare ISP Password (0x22)",
    "Set Encryption Algorithm (0x23)",
    "Enable Erase (0x24)",
    "Enable Program (0x25)",
    "Get Check Sum (0x26)",
    "Return User Mode (0x27)",
    "Set Code Option (0x28)",
    "Get Code Option (0x29)",
    "Enable Check Data (0x2A)",
    "Check Data(0x0B)",
    "Check Data fail.",
};

// A table whose length drifts from its declared count stops the build here, rather than letting
// ReportResult index past the end.
static_assert(std::size(g_resultLabels) == kResultLabelCount, "a label per result code");
static_assert(std::size(g_stepNames) == kStepNameCount, "a name per session step");

// After a stop request the flow's own messages go nowhere: what it does then is only unwinding,
// and the session's last line says that it stopped.
namespace {

SessionSink* LiveSink(const IspSession& session) {
    return session.StopRequested() ? nullptr : session.m_sink;
}

}  // namespace

void LogText(IspSession& session, const std::string& text) {
    if (SessionSink* sink = LiveSink(session)) {
        sink->Log(text);
    }
}

void SetStage(IspSession& session, int stage) {
    if (SessionSink* sink = LiveSink(session)) {
        sink->Stage(stage);
    }
}

void SetProgress(IspSession& session, int position) {
    if (SessionSink* sink = LiveSink(session)) {
        sink->Progress(position);
    }
}

// Example: result 1 at step 1 logs "Command In :Get Firmware Version (0x01) Failed!!", with no
// space between the label and the step name; result 9 at that step logs "?Get Firmware Version
// (0x01) Failed!!".
bool ReportResult(int result, IspSession& session, int step) {
    if (result == RETURN_SUCCESS) {
        return true;
    }
    // Negative codes are checked too, so no index lands before the start of either table.
    const bool knownResult = result >= 0 && result < kResultLabelCount;
    const bool knownStep = step >= 0 && step < kStepNameCount;
    std::string text = knownResult ? g_resultLabels[result] : "?";
    text += knownStep ? g_stepNames[step] : "?";
    text += texts::kFailedSuffix;
    LogText(session, text);
    // Only these two codes mean the report itself failed on the link; other failures have no
    // system reason to add.
    if (result == RETURN_OUT_FAILED || result == RETURN_IN_FAILED) {
        LogTransferError(session);
    }
    return false;
}

void LogTransferError(IspSession& session) {
    const int error = session.Link().LastReportError();
    // Zero means the link named no reason, so no second line is written.
    if (error != 0) {
        LogText(session, texts::kTransferError + DeviceErrorText(error));
    }
}

bool ConfirmXtal(IspSession& session, const uint8_t deviceOptions[8], const uint8_t imageOptions[8],
                 uint16_t xtalMask) {
    // Byte 6 is a single byte, so only the mask's low byte applies; for example, mask 0x0130
    // compares bits 0x30.
    const auto mask = static_cast<uint8_t>(xtalMask & 0xFF);
    if ((deviceOptions[6] & mask) == (imageOptions[6] & mask)) {
        return true;
    }
    SessionSink* sink = LiveSink(session);
    // A stopped or sinkless session answers No here, so a mismatch ends the flow without asking
    // anyone.
    return sink != nullptr && sink->ConfirmXtal(texts::kXtalQuestion);
}

}  // namespace dorvel
