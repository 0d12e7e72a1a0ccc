#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "image/user_prompts.h"
#include "isp/isp_session.h"
#include "isp/session_params.h"
#include "workflow/session_log_file.h"
#include "workflow/simulated_device.h"
#include "workflow/unit_run.h"

class QWidget;

namespace dorvel {

class HidBackend;
class ReportTrace;
class ResourceSource;
class Waiter;

// The window's boxes and file dialogs. Beyond what the core asks, the window needs a box with OK
// and Cancel (the AC power warning).
class WindowPrompts : public UserPrompts {
public:
    // True for OK.
    virtual bool AskOkCancel(const std::string& caption, const std::string& text,
                             PromptIcon icon) = 0;
    // A Yes/No question whose default answer (Enter) is No: for questions where a reflex Enter
    // must not do what Yes does (stop a running session, change a chip's oscillator option).
    // DismissQuestion closes the innermost one open, answering No, when what it asked about has
    // ended meanwhile.
    virtual bool AskYesNoDefaultNo(const std::string& caption, const std::string& text,
                                   PromptIcon icon) {
        return AskYesNo(caption, text, icon);
    }
    virtual void DismissQuestion() {}
    // Where to save a new file, the suggested name filled in; none when the user cancels (and
    // where no dialog can be shown).
    virtual std::optional<std::string> SaveFile(const std::string& /*title*/,
                                                const std::string& /*suggested*/,
                                                const std::string& /*filter*/) {
        return std::nullopt;
    }
};

// Real modal dialogs, parented to the window.
class QtPrompts : public WindowPrompts {
public:
    explicit QtPrompts(QWidget* parent) : m_parent(parent) {}
    void ShowMessage(const std::string& caption, const std::string& text, PromptIcon icon) override;
    bool AskYesNo(const std::string& caption, const std::string& text, PromptIcon icon) override;
    std::optional<std::string> OpenFile(const std::string& title,
                                        const std::string& filter) override;
    bool AskOkCancel(const std::string& caption, const std::string& text, PromptIcon icon) override;
    bool AskYesNoDefaultNo(const std::string& caption, const std::string& text,
                           PromptIcon icon) override;
    void DismissQuestion() override;
    std::optional<std::string> SaveFile(const std::string& title, const std::string& suggested,
                                        const std::string& filter) override;

private:
    QWidget* m_parent;
    QPointer<QMessageBox> m_question;  // the open default-No question
};

// Runs `then` on the window's thread `ms` milliseconds from now. The window's thread never
// sleeps: every wait of the window is a continuation scheduled through this.
using Deferrer = std::function<void(int ms, std::function<void()> then)>;

// Everything the main window takes from outside; tests replace what they need.
struct WindowServices {
    WindowPrompts* prompts = nullptr;           // null: real dialogs
    const ResourceSource* resources = nullptr;  // null: the program's own file
    std::string tempFolder;                     // empty: the private per-user folder
    std::string powerSupplyRoot = "/sys/class/power_supply";
    std::string logFolder;     // empty: $XDG_STATE_HOME/dorvel-isp
    bool watchDevices = true;  // the udev monitor
    SessionRunner runSession;  // empty: the session engine
    DeviceSimulator* simulator = nullptr;
    // The transport of the window's links (the simulator's, or a test's); null: the system's own
    // HID backend.
    HidBackend* backend = nullptr;
    // Every protocol wait of the window's links; null: the backend's clock.
    Waiter* waiter = nullptr;
    ReportTrace* trace = nullptr;  // restarted at every session (--trace)
    Deferrer defer;                // empty: a Qt timer
    // The desktop configuration whose "database=" line turns production records on; empty:
    // $XDG_CONFIG_HOME/dorvel-isp/dorvel-isp.conf.
    std::string recordsConf;
};

// True when the machine runs on mains power: some supply of type "Mains" reports online 1, or
// there is no mains supply at all (a desktop machine).
bool IsAcOnline(const std::string& powerSupplyRoot);

// Raises the calling thread to the highest priority this process may set; failing to raise it
// is not an error.
void RaiseThreadPriority();

}  // namespace dorvel
