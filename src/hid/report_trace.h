#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace dorvel {

// Writes one line per feature report on the transport:
//   <ms since Start, 3 decimals> <W|R|W!|R!> <payload bytes, upper-case hex, space separated>
// The payload excludes the report ID byte (report length - 1 bytes). A failed set is written
// "W!" with the bytes it tried to send; a failed get is written "R!" with no bytes.
class ReportTrace {
public:
    virtual ~ReportTrace() = default;
    virtual void Start() = 0;  // the session's time zero
    virtual void Record(bool isWrite, bool ok, const uint8_t* payload, int length) = 0;
};

class Waiter;

// Trace lines to a stdio stream (not owned); timestamps from the clock's NowMs(), the real
// clock when none is given.
class FileReportTrace : public ReportTrace {
public:
    explicit FileReportTrace(std::FILE* out, Waiter* clock = nullptr);
    ~FileReportTrace() override;
    void Start() override;
    void Record(bool isWrite, bool ok, const uint8_t* payload, int length) override;

    static std::string FormatLine(double ms, bool isWrite, bool ok, const uint8_t* payload,
                                  int length);

private:
    Waiter& Clock() const;

    std::FILE* m_out;
    Waiter* m_clock;
    std::unique_ptr<Waiter> m_realClock;  // when no clock is given
    double m_startMs = 0.0;
};

}  // namespace dorvel
