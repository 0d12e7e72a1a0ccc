#include "ui/session_sink_qt.h"

#include <QMetaObject>
#include <QThread>

#include "ui/main_window.h"

#if defined(__SANITIZE_THREAD__)
#define DORVEL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DORVEL_THREAD_SANITIZER 1
#endif
#endif

#ifdef DORVEL_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace dorvel {
namespace {

// ThreadSanitizer cannot see a hand-over made inside Qt (its semaphores wait on futexes in a
// library built without it), so each end of a call is told to it here. No code elsewhere.
void HandOver([[maybe_unused]] void* token) {
#ifdef DORVEL_THREAD_SANITIZER
    __tsan_release(token);
#endif
}

void TakeOver([[maybe_unused]] void* token) {
#ifdef DORVEL_THREAD_SANITIZER
    __tsan_acquire(token);
#endif
}

// Qt frees a blocking call on the worker before invokeMethod returns: the worker takes the call
// back as the call's captures are destroyed, before their memory goes.
struct TakeOverWhenFreed {
    void* token;
    ~TakeOverWhenFreed() { TakeOver(token); }
};

}  // namespace

template <typename Call>
void QtSessionSink::OnWindowThread(Call&& call) {
    if (QThread::currentThread() == m_window->thread()) {
        call();  // a blocking queued call to one's own thread would never return
    } else {
        int token = 0;
        HandOver(&token);
        QMetaObject::invokeMethod(
            m_window,
            [&call, &token, freed = TakeOverWhenFreed{&token}] {
                TakeOver(&token);
                call();
                HandOver(&token);
            },
            Qt::BlockingQueuedConnection);
        TakeOver(&token);
    }
}

void QtSessionSink::Log(const std::string& text) {
    OnWindowThread([w = m_window, &text, unit = m_unit] { w->OnIspLog(text, unit); });
}

void QtSessionSink::Stage(int code) {
    OnWindowThread([w = m_window, code, unit = m_unit] { w->OnIspStage(code, unit); });
}

void QtSessionSink::Progress(int position) {
    OnWindowThread([w = m_window, position, unit = m_unit] { w->OnIspProgress(position, unit); });
}

bool QtSessionSink::ConfirmXtal(const std::string& question) {
    bool answer = false;
    OnWindowThread([w = m_window, &question, &answer] { answer = w->OnIspConfirmXtal(question); });
    return answer;
}

void QtSessionSink::Result(bool success) {
    // Queued by name: Qt keeps the call in its own memory, and the window takes it over
    // (TakeOverFromWorker) before it reads anything the worker wrote.
    HandOver(m_window);
    QMetaObject::invokeMethod(m_window, "OnUnitResult", Qt::QueuedConnection, Q_ARG(int, m_unit),
                              Q_ARG(bool, success));
}

void QtSessionSink::AllUnitsEnded(CKR8M631_ISPDlg* window, bool allPassed) {
    HandOver(window);
    QMetaObject::invokeMethod(window, "OnIspResult", Qt::QueuedConnection, Q_ARG(bool, allPassed));
}

void QtSessionSink::TakeOverFromWorker(CKR8M631_ISPDlg* window) {
    TakeOver(window);
}

}  // namespace dorvel
