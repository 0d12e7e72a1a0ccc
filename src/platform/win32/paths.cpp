/*
 * Supplies Windows paths and per-user folders as UTF-8 text, reading environment variables, the
 * program's module name and the computer's name. User folders fall back step by step: first an
 * absolute variable, then a path built from the home folder. The home folder itself falls back to
 * HOMEDRIVE plus HOMEPATH and last to "C:\".
 */
#include "platform/paths.h"

#include <windows.h>

#include <vector>

#include "platform/win32/text16.h"

namespace dorvel {
namespace {

// %NAME% when it holds an absolute path.
std::optional<std::string> AbsoluteFolderFrom(const char* name) {
    std::optional<std::string> value = EnvironmentValue(name);
    // A relative or empty value is treated as unset, so a variable holding "x" cannot redirect a
    // user folder.
    if (value && IsAbsolutePath(*value)) {
        return value;
    }
    return std::nullopt;
}

}  // namespace

std::filesystem::path NativePath(const std::string& utf8) {
    return std::filesystem::path(Widen(utf8));
}

std::string Utf8Path(const std::filesystem::path& path) {
    return Narrow(path.native());
}

bool IsPathSeparator(char c) {
    return c == '/' || c == '\\';
}

bool IsAbsolutePath(std::string_view path) {
    // "C:\x" and "c:/x" count as absolute, while "C:x", which is relative to a drive's current
    // folder, and "\x" do not.
    const bool drive = path.size() >= 3 && path[1] == ':' && IsPathSeparator(path[2]) &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    // Two leading separators mark a network share such as "\\host\share".
    const bool share = path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]);
    return drive || share;
}

std::optional<std::string> EnvironmentValue(const char* name) {
    const std::wstring wideName = Widen(name);
    // With no buffer the call returns the size needed including the terminator, or zero when the
    // variable is unset.
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (length == 0) {
        return std::nullopt;
    }
    std::wstring value(length, L'\0');
    const DWORD got = GetEnvironmentVariableW(wideName.c_str(), value.data(), length);
    // The second call returns the characters copied without the terminator, so a ten-character
    // value gives length 11 and got 10; a value that grew between the calls gives got at least
    // length, and the result is then empty.
    value.resize(got < length ? got : 0);
    return Narrow(value);
}

std::string ProgramPath() {
    // Paths may be longer than MAX_PATH (260) where long paths are on: the buffer grows until the
    // whole name fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD got =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (got == 0) {
            return {};
        }
        // A result equal to the buffer size means the name was cut off, so the buffer doubles,
        // from 260 to 520 and so on, and the call repeats.
        if (got < buffer.size()) {
            return Narrow(std::wstring_view(buffer.data(), got));
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string HomeFolder() {
    if (auto profile = AbsoluteFolderFrom("USERPROFILE")) {
        return *profile;
    }
    const auto drive = EnvironmentValue("HOMEDRIVE");
    const auto path = EnvironmentValue("HOMEPATH");
    return drive && path ? *drive + *path : std::string("C:\\");
}

std::string UserStateFolder() {
    return AbsoluteFolderFrom("LOCALAPPDATA").value_or(HomeFolder() + "\\AppData\\Local");
}

std::string UserConfigFolder() {
    return AbsoluteFolderFrom("APPDATA").value_or(HomeFolder() + "\\AppData\\Roaming");
}

std::string HostName() {
    wchar_t name[256] = {};
    DWORD length = 256;
    // length carries the buffer's size in and the name's length out; a failure or an empty name
    // gives "localhost".
    if (GetComputerNameExW(ComputerNameDnsHostname, name, &length) == 0 || length == 0) {
        return "localhost";
    }
    return Narrow(std::wstring_view(name, length));
}

}  // namespace dorvel
