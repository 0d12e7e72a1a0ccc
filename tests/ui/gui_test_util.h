#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace dorvel::test {

// Runs `answer` on the next modal widget as soon as the event loop shows one. If the modal is
// still open long after (the answer did not close it, or a second one came up unexpectedly),
// it is rejected so that the test fails instead of hanging.
class ModalAnswerer : public QObject {
public:
    explicit ModalAnswerer(std::function<void(QWidget*)> answer, int safetyMs = 5000)
        : m_answer(std::move(answer)), m_safetyMs(safetyMs) {
        m_poll.setInterval(5);
        connect(&m_poll, &QTimer::timeout, this, [this] { Poll(); });
        m_poll.start();
        m_clock.start();
    }

    bool Answered() const { return m_answered; }
    bool TimedOut() const { return m_timedOut; }

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            return;
        }
        if (!m_answered) {
            m_answered = true;
            m_seen = modal;
            m_clock.restart();
            m_answer(modal);
            return;
        }
        if (m_clock.elapsed() > m_safetyMs) {
            m_timedOut = true;
            if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                dialog->reject();
            } else {
                modal->close();
            }
        }
    }

    std::function<void(QWidget*)> m_answer;
    int m_safetyMs;
    QTimer m_poll;
    QElapsedTimer m_clock;
    QWidget* m_seen = nullptr;
    bool m_answered = false;
    bool m_timedOut = false;
};

// Text must actually be drawn in screenshots and pixel comparisons.
inline bool HaveRealFont() {
    return !QFontInfo(QApplication::font()).family().isEmpty();
}

}  // namespace dorvel::test
