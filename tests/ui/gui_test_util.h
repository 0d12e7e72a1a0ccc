#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QPoint>
#include <QProcess>
#include <QStringList>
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

// Runs xdotool with `arguments` (real X events, under run-under-xvfb) and waits for it with the
// event loop running, so that the program takes the events as they come, as for an operator.
inline bool Xdotool(const QStringList& arguments) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    const bool ran =
        xdotool.waitForStarted() &&
        QTest::qWaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 10000) &&
        xdotool.exitCode() == 0;
    if (!ran) {
        qWarning("xdotool %s: exit %d, %s", qPrintable(arguments.join(QLatin1Char(' '))),
                 xdotool.exitCode(), xdotool.readAllStandardError().constData());
    }
    return ran;
}

inline bool ClickAt(QPoint global) {
    return Xdotool({QStringLiteral("mousemove"), QString::number(global.x()),
                    QString::number(global.y()), QStringLiteral("click"), QStringLiteral("1")});
}

inline bool ClickMiddle(QWidget* widget) {
    return ClickAt(widget->mapToGlobal(widget->rect().center()));
}

}  // namespace dorvel::test
