/*
 * Writes one trace line per report to a stdio stream. Each line is timed from Start, on a given
 * waiter's clock or on a steady clock this object owns.
 */
#include "hid/report_trace.h"

#include "hid/wait.h"

namespace dorvel {

FileReportTrace::FileReportTrace(std::FILE* out, Waiter* clock)
    : m_out(out),
      m_clock(clock),
      m_realClock(clock == nullptr ? std::make_unique<SteadyWaiter>() : nullptr) {}

FileReportTrace::~FileReportTrace() = default;

Waiter& FileReportTrace::Clock() const {
    return m_clock != nullptr ? *m_clock : *m_realClock;
}

void FileReportTrace::Start() {
    m_startMs = Clock().NowMs();
}

void FileReportTrace::Record(bool isWrite, bool ok, const uint8_t* payload, int length) {
    const std::string line = FormatLine(Clock().NowMs() - m_startMs, isWrite, ok, payload, length);
    std::fputs(line.c_str(), m_out);
    // Flushed after every line, so the stream holds each report as soon as it is traced.
    std::fflush(m_out);
}

std::string FileReportTrace::FormatLine(double ms, bool isWrite, bool ok, const uint8_t* payload,
                                        int length) {
    static const char kHex[] = "0123456789ABCDEF";
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.3f", ms);
    // For example, a good set of 0A FF at 12.5 ms gives "12.500 W 0A FF", and a failed get at 3 ms
    // gives "3.000 R!".
    std::string line = stamp;
    line += isWrite ? " W" : " R";
    if (!ok) {
        line += '!';
    }
    // A failed get has no answer to show; a failed set shows what it tried to send.
    const bool showPayload = ok || isWrite;
    for (int i = 0; showPayload && i < length; ++i) {
        line += ' ';
        line += kHex[payload[i] >> 4];
        line += kHex[payload[i] & 0x0F];
    }
    line += '\n';
    return line;
}

}  // namespace dorvel
