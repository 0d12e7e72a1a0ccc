#pragma once

#include <string>
#include <string_view>

// UTF-8 paths and texts of the program turned into the UTF-16 of the Windows API and back, and the
// Windows error of the last call given to the program as errno.
namespace dorvel {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// Sets errno from GetLastError() (ENOENT, EACCES, EEXIST, ENOSPC, ...; EIO for the rest) and
// returns it.
int ErrnoFromLastError();

// The system's own words for GetLastError(), or for a Windows error code.
std::string LastErrorText();
std::string WindowsErrorText(unsigned long error);

}  // namespace dorvel
