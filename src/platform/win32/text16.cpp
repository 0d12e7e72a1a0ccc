/*
 * Converts between UTF-8 and UTF-16 for the Windows wide calls, and turns Windows error codes into
 * errno values and readable text. Both conversions ask the system for the length first, then
 * convert into a string of exactly that size.
 */
#include "platform/win32/text16.h"

#include <windows.h>

#include <cerrno>

namespace dorvel {

std::wstring Widen(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    // The first call, with no output buffer, only measures; because an explicit length is passed,
    // no terminator is counted or written. A failed measurement gives zero and an empty result.
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
    return wide;
}

std::string Narrow(std::wstring_view utf16) {
    if (utf16.empty()) {
        return {};
    }
    // The same two-step pattern as Widen: measure, then fill a string of the measured size.
    const int length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), narrow.data(),
                        length, nullptr, nullptr);
    return narrow;
}

int ErrnoFromLastError() {
    int error = EIO;
    // Codes not listed become EIO; the chosen value is also stored in errno, so callers may pass
    // on either the return value or errno.
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
            error = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            error = EACCES;
            break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            error = EEXIST;
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            error = ENOSPC;
            break;
        case ERROR_DIRECTORY:
            error = ENOTDIR;
            break;
        case ERROR_DIR_NOT_EMPTY:
            error = ENOTEMPTY;
            break;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            error = ENOMEM;
            break;
        case ERROR_CANT_RESOLVE_FILENAME:
            error = ELOOP;
            break;
        default:
            break;
    }
    errno = error;
    return error;
}

std::string LastErrorText() {
    return WindowsErrorText(GetLastError());
}

std::string WindowsErrorText(unsigned long error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // FormatMessageW allocates the text itself; LocalFree accepts the null pointer left behind
    // when it fails.
    std::wstring words = length > 0 && text != nullptr ? std::wstring(text, length) : L"";
    LocalFree(text);
    // System messages end with a period and a line break, so "Access is denied.\r\n" becomes
    // "Access is denied" for use inside longer messages.
    while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' ||
                              words.back() == L'.' || words.back() == L' ')) {
        words.pop_back();
    }
    // A code with no system text still yields a message, such as "Windows error 1234".
    return words.empty() ? "Windows error " + std::to_string(error) : Narrow(words);
}

}  // namespace dorvel
