#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Paths are UTF-8 text everywhere in the program; only the platform layer turns them into the
// system's own form (UTF-16 on Windows). Both '/' and '\' separate folders on Windows.
namespace dorvel {

// The path as std::filesystem takes it; on Windows a plain std::string would be read in the
// system's ANSI code page, and names outside it would be lost.
std::filesystem::path NativePath(const std::string& utf8);

// A std::filesystem path as UTF-8 text.
std::string Utf8Path(const std::filesystem::path& path);

// True for the folder separators of this system ('/' everywhere, '\' too on Windows).
bool IsPathSeparator(char c);

// The position of the last separator in path, npos when there is none.
std::size_t LastSeparator(std::string_view path);

// The folder part of a file path ("." when it has none, "/" for a file in the root).
std::string FolderOf(const std::string& path);

// The last component of a path.
std::string FileNameOf(const std::string& path);

// True for a path that does not depend on the working folder ("/x"; "C:\x", "\\server\x").
bool IsAbsolutePath(std::string_view path);

// An environment variable; none when unset. UTF-8 on every system.
std::optional<std::string> EnvironmentValue(const char* name);

// The program's own executable file, for reading the update package appended to it; empty when
// it cannot be told.
std::string ProgramPath();

// The user's home folder ($HOME, else the account's; %USERPROFILE% on Windows).
std::string HomeFolder();

// Where the programs keep what they make (logs, records): $XDG_STATE_HOME, else
// ~/.local/state; %LOCALAPPDATA% on Windows.
std::string UserStateFolder();

// Where the user's settings live: $XDG_CONFIG_HOME, else ~/.config; %APPDATA% on Windows.
std::string UserConfigFolder();

// This computer's name; "localhost" when it cannot be told.
std::string HostName();

}  // namespace dorvel
