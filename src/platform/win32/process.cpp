#include "platform/process.h"

#include <windows.h>

#include "platform/win32/text16.h"

namespace dorvel {

std::uint64_t ProcessId() {
    return GetCurrentProcessId();
}

// Windows keeps no boot id every program may read. The creation times below are unique across
// restarts (a later process with the same id was created later), so one id for every boot loses
// nothing.
std::string BootId() {
    return "windows";
}

std::optional<std::string> ProcessStartTime(std::uint64_t pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        // A process of another user is there all the same; only an unknown id means none runs.
        return GetLastError() == ERROR_INVALID_PARAMETER ? std::nullopt
                                                         : std::optional<std::string>("");
    }
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    const bool known = GetProcessTimes(process, &created, &exited, &kernel, &user) != 0;
    DWORD code = 0;
    const bool ended = GetExitCodeProcess(process, &code) != 0 && code != STILL_ACTIVE;
    CloseHandle(process);
    if (ended) {
        return std::nullopt;
    }
    if (!known) {
        return std::string();
    }
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(created.dwHighDateTime) << 32U) | created.dwLowDateTime;
    return std::to_string(ticks);
}

std::string CurrentUserText() {
    wchar_t name[256] = {};
    DWORD length = 256;
    return GetUserNameW(name, &length) != 0 ? Narrow(name) : std::string("this user");
}

bool CurrentUserInGroup(const std::string&) {
    return false;
}

}  // namespace dorvel
