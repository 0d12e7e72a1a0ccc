/*
 * Implements the window's prompts on modal Qt message boxes and file dialogs, plus two system
 * helpers: a mains power test over a power_supply tree and raising the calling thread's nice
 * value. Every box runs through exec on the caller's thread. AskYesNoDefaultNo records the box it
 * opened, so DismissQuestion, reached from an event handled during that exec loop, can answer it
 * No. Nested questions are handled by saving and restoring the previous pointer around each exec.
 */
#include "ui/window_services.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <cerrno>
#include <cstdio>

#include "platform/file.h"

namespace dorvel {
namespace {

// Any value without a case falls back to NoIcon.
QMessageBox::Icon BoxIcon(PromptIcon icon) {
    switch (icon) {
        case PromptIcon::kError:
            return QMessageBox::Critical;
        case PromptIcon::kWarning:
            return QMessageBox::Warning;
        case PromptIcon::kInformation:
            return QMessageBox::Information;
        case PromptIcon::kQuestion:
            return QMessageBox::Question;
        default:
            return QMessageBox::NoIcon;
    }
}

int RunBox(QWidget* parent, const std::string& caption, const std::string& text, PromptIcon icon,
           QMessageBox::StandardButtons buttons) {
    QMessageBox box(BoxIcon(icon), QString::fromStdString(caption), QString::fromStdString(text),
                    buttons, parent);
    // exec returns the StandardButton that closed the box, which the callers compare against Yes
    // or Ok.
    return box.exec();
}

QString ReadSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // At most 256 bytes are read. trimmed() drops the newline that sysfs values end with, so
    // "Mains\n" compares equal. An unreadable file gives an empty string, which matches neither
    // "Mains" nor "1".
    return QString::fromUtf8(file.read(256)).trimmed();
}

}  // namespace

void QtPrompts::ShowMessage(const std::string& caption, const std::string& text, PromptIcon icon) {
    RunBox(m_parent, caption, text, icon, QMessageBox::Ok);
}

bool QtPrompts::AskYesNo(const std::string& caption, const std::string& text, PromptIcon icon) {
    return RunBox(m_parent, caption, text, icon, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

bool QtPrompts::AskOkCancel(const std::string& caption, const std::string& text, PromptIcon icon) {
    return RunBox(m_parent, caption, text, icon, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
}

bool QtPrompts::AskYesNoDefaultNo(const std::string& caption, const std::string& text,
                                  PromptIcon icon) {
    QMessageBox box(BoxIcon(icon), QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No, m_parent);
    // Enter and Escape both answer No.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    // A question asked while another is open (the X'tal question under the close question)
    // hands the dismissal back to the outer one when it closes.
    const QPointer<QMessageBox> outer = m_question;
    m_question = &box;
    const int answer = box.exec();
    m_question = outer;
    return answer == QMessageBox::Yes;
}

void QtPrompts::DismissQuestion() {
    if (m_question != nullptr) {
        // done(No) ends that box's exec with No, so its AskYesNoDefaultNo returns false.
        m_question->done(QMessageBox::No);
    }
}

// The filter's patterns match as the loaders read names: case-sensitively, so that the dialog
// never offers a file (say UPPER.HEX) that the loader would not take.
std::optional<std::string> QtPrompts::OpenFile(const std::string& title,
                                               const std::string& filter) {
    QFileDialog dialog(m_parent, QString::fromStdString(title), QString(),
                       QString::fromStdString(filter));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Adds CaseSensitive to the dialog's existing filter flags rather than replacing them.
    dialog.setFilter(dialog.filter() | QDir::CaseSensitive);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    const QString path = dialog.selectedFiles().constFirst();
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path.toStdString();
}

std::optional<std::string> QtPrompts::SaveFile(const std::string& title,
                                               const std::string& suggested,
                                               const std::string& filter) {
    QFileDialog dialog(m_parent, QString::fromStdString(title), QString(),
                       QString::fromStdString(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Prefills the name field with the suggestion; the user may still change it.
    dialog.selectFile(QString::fromStdString(suggested));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty() ||
        dialog.selectedFiles().constFirst().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst().toStdString();
}

// ---- power ----

bool IsAcOnline(const std::string& powerSupplyRoot) {
    const QDir root(QString::fromStdString(powerSupplyRoot));
    bool sawMains = false;
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const QString supply = root.filePath(name);
        if (ReadSmallFile(supply + QStringLiteral("/type")) != QStringLiteral("Mains")) {
            continue;
        }
        sawMains = true;
        if (ReadSmallFile(supply + QStringLiteral("/online")) == QStringLiteral("1")) {
            return true;
        }
    }
    // Example: a laptop whose only Mains supply reads online 0 gives false. A machine with only a
    // battery, or with no supplies listed at all, gives true.
    return !sawMains;
}

// ---- priority ----

void RaiseThreadPriority() {
    // Linux keeps a nice value per thread. Try the strongest first; an ordinary user may only go
    // as far as RLIMIT_NICE allows, and not being able to raise it at all is fine.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    // errno is cleared first because -1 is a valid priority, so only errno can signal that
    // getpriority failed.
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, tid);
    if (errno != 0) {
        return;
    }
    // Tries -20, -19, and so on, stopping short of the current value, so the first accepted value
    // is the highest allowed. Example: current 0 and a limit allowing -5 fails from -20 to -6 and
    // succeeds at -5. A thread already at -20 tries nothing.
    for (int nice = -20; nice < current; ++nice) {
        if (setpriority(PRIO_PROCESS, tid, nice) == 0) {
            return;
        }
    }
}

}  // namespace dorvel
