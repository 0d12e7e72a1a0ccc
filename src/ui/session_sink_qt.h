#pragma once

#include <string>

#include "isp/session_sink.h"

namespace dorvel {

class CKR8M631_ISPDlg;

// The window's end of a session. Log, stage, progress and the X'tal question are handed to the
// window's thread and the worker waits until the window has handled them; the result is queued
// once and the worker goes on to end. A stop goes to the session itself (its stop token); while
// the window waits for the worker to end it keeps serving these calls.
class QtSessionSink : public SessionSink {
public:
    // `unit`: which of the Start's units the session programs.
    explicit QtSessionSink(CKR8M631_ISPDlg* window, int unit = 0)
        : m_window(window), m_unit(unit) {}

    void Log(const std::string& text) override;
    void Stage(int code) override;
    void Progress(int position) override;
    bool ConfirmXtal(const std::string& question) override;
    void Result(bool success) override;

    // The worker's last act, after every unit's Result: queued behind them to the window.
    static void AllUnitsEnded(CKR8M631_ISPDlg* window, bool allPassed);
    // What the window calls first in the calls above.
    static void TakeOverFromWorker(CKR8M631_ISPDlg* window);

private:
    template <typename Call>
    void OnWindowThread(Call&& call);

    CKR8M631_ISPDlg* m_window;
    int m_unit;
};

}  // namespace dorvel
