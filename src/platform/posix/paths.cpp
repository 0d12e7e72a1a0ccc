/*
 * Answers path questions on POSIX: the separator, absolute paths, environment values, the
 * program's path and the user's home, state and config folders. The XDG variables are used when
 * absolute, with fallbacks below HOME.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace dorvel {
namespace {

// $NAME when it holds an absolute path; XDG folders given relative are to be ignored.
std::optional<std::string> AbsoluteFolderFrom(const char* name) {
    std::optional<std::string> value = EnvironmentValue(name);
    // An empty or relative value gives nullopt, so the caller's fallback is used.
    if (value && !value->empty() && value->front() == '/') {
        return value;
    }
    return std::nullopt;
}

// Example: HOME="/home/u/" gives "/home/u/.config" rather than "/home/u//.config"; HOME="/"
// becomes "" and gives "/.config".
std::string WithoutTrailingSlashes(std::string path) {
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

}  // namespace

std::filesystem::path NativePath(const std::string& utf8) {
    return std::filesystem::path(utf8);
}

std::string Utf8Path(const std::filesystem::path& path) {
    return path.string();
}

bool IsPathSeparator(char c) {
    return c == '/';
}

bool IsAbsolutePath(std::string_view path) {
    return !path.empty() && path.front() == '/';
}

std::optional<std::string> EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

std::string ProgramPath() {
    std::error_code error;
    // /proc/self/exe is a link to the running program on Linux; an empty string when it cannot be
    // read.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.string();
}

std::string HomeFolder() {
    std::optional<std::string> home = EnvironmentValue("HOME");
    if (!home || home->empty()) {
        const passwd* user = ::getpwuid(::getuid());
        home = user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "/";
    }
    return *home;
}

std::string UserStateFolder() {
    return AbsoluteFolderFrom("XDG_STATE_HOME")
        .value_or(WithoutTrailingSlashes(HomeFolder()) + "/.local/state");
}

std::string UserConfigFolder() {
    return AbsoluteFolderFrom("XDG_CONFIG_HOME")
        .value_or(WithoutTrailingSlashes(HomeFolder()) + "/.config");
}

std::string HostName() {
    char name[256] = {};
    // Passing size - 1 keeps the last byte zero, so the result is terminated even if the name is
    // cut short.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name;
}

}  // namespace dorvel
