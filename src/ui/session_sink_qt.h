#pragma once

#include <atomic>
#include <string>

#include "isp/session_sink.h"

namespace dorvel {

class CKR8M631_ISPDlg;

// Thrown on the worker by a report once the window has asked the session to stop; the session
// engine ends the session there and still delivers its result.
struct SessionStopped {};

// The window's end of a session. Log, stage, progress and the X'tal question are handed to the
// window's thread and the worker waits until the window has handled them; the result is queued
// once and the worker goes on to end.
class QtSessionSink : public SessionSink {
public:
    QtSessionSink(CKR8M631_ISPDlg* window, const std::atomic<bool>* stopRequested)
        : m_window(window), m_stopRequested(stopRequested) {}

    void Log(const std::string& text) override;
    void Stage(int code) override;
    void Progress(int position) override;
    bool ConfirmXtal(const std::string& question) override;
    void Result(bool success) override;

private:
    template <typename Call>
    void OnWindowThread(Call&& call);

    CKR8M631_ISPDlg* m_window;
    const std::atomic<bool>* m_stopRequested;
};

}  // namespace dorvel
