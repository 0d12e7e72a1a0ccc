#include "ui/session_sink_qt.h"

#include <QMetaObject>
#include <QThread>

#include "ui/main_window.h"

namespace dorvel {

template <typename Call>
void QtSessionSink::OnWindowThread(Call&& call) {
    if (m_stopRequested->load()) {
        throw SessionStopped{};
    }
    if (QThread::currentThread() == m_window->thread()) {
        call();  // a blocking queued call to one's own thread would never return
    } else {
        QMetaObject::invokeMethod(m_window, std::forward<Call>(call), Qt::BlockingQueuedConnection);
    }
}

void QtSessionSink::Log(const std::string& text) {
    // The line is copied: the text is only valid during this call, and the log must not lose it
    // even when the session is being stopped.
    std::string line = text;
    if (m_stopRequested->load()) {
        QMetaObject::invokeMethod(
            m_window, [w = m_window, line] { w->OnIspLog(line); }, Qt::QueuedConnection);
        throw SessionStopped{};
    }
    OnWindowThread([w = m_window, &line] { w->OnIspLog(line); });
}

void QtSessionSink::Stage(int code) {
    OnWindowThread([w = m_window, code] { w->OnIspStage(code); });
}

void QtSessionSink::Progress(int position) {
    OnWindowThread([w = m_window, position] { w->OnIspProgress(position); });
}

bool QtSessionSink::ConfirmXtal(const std::string& question) {
    bool answer = false;
    OnWindowThread([w = m_window, &question, &answer] { answer = w->OnIspConfirmXtal(question); });
    return answer;
}

void QtSessionSink::Result(bool success) {
    QMetaObject::invokeMethod(
        m_window, [w = m_window, success] { w->OnIspResult(success); }, Qt::QueuedConnection);
}

}  // namespace dorvel
