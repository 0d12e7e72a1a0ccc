#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dorvel {

// This process's id.
std::uint64_t ProcessId();

// An id of this boot of the computer: a process id of another boot names another process. Empty
// when it cannot be told.
std::string BootId();

// When the process with id started, in the system's own ticks; none when no such process runs,
// empty when one runs that this user may not look at. With the process id it tells a process
// from a later one that got the same id.
std::optional<std::string> ProcessStartTime(std::uint64_t pid);

// The user running the program as shown in messages: the numeric user id on Linux, the account
// name on Windows.
std::string CurrentUserText();

// Whether this process holds the group named group among its own or supplementary groups. False
// when no group has that name, and on Windows, which has no such groups.
bool CurrentUserInGroup(const std::string& group);

}  // namespace dorvel
