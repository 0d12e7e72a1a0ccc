#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "isp/session_sink.h"

namespace dorvel {

class HidLink;

// The window's end of a session. Log, stage, progress and the X'tal question are sent to the
// window's thread (SendMessage: the worker waits until the window has handled them); the result
// is posted and the worker goes on to end.
class Win32SessionSink : public SessionSink {
public:
    Win32SessionSink(HWND window, int unit) : m_window(window), m_unit(unit) {}
    void Log(const std::string& text) override;
    void Stage(int code) override;
    void Progress(int position) override;
    bool ConfirmXtal(const std::string& question) override;
    void Result(bool success) override;

private:
    template <typename Call>
    void OnWindowThread(Call&& call);

    HWND m_window;
    int m_unit;
};

// The chip list of file mode: the chip picked, none when cancelled.
std::optional<std::string> PickChip(HINSTANCE instance, HWND owner);

// The device list: every unit found, all ticked at first; the mask of the ticked rows, none when
// cancelled or when no unit is ticked.
std::optional<uint32_t> ChooseUnits(HINSTANCE instance, HWND owner, const HidLink& link);

}  // namespace dorvel
