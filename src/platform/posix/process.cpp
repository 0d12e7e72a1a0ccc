/*
 * Reports process and user identities on Linux: this process's id, the boot id and start times
 * read from /proc, the effective user id, and group membership from the credential calls.
 */
#include "platform/process.h"

#include <grp.h>
#include <unistd.h>

#include <vector>

#include <fstream>
#include <sstream>

namespace dorvel {

std::uint64_t ProcessId() {
    return static_cast<std::uint64_t>(::getpid());
}

std::string BootId() {
    // Reads only the first line; the result is empty when the file cannot be read.
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(file, id);
    return id;
}

// Field 22 of /proc/PID/stat, in clock ticks since boot. The command name (field 2) may hold
// blanks and parentheses: the fields are counted after its last ')'.
std::optional<std::string> ProcessStartTime(std::uint64_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(file, stat)) {
        return std::nullopt;
    }
    // Example "12 (a) b) S 1 …": the last ')' ends the name however many it holds, and the next
    // token is field 3, the state.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // Numbering starts at 3, so field 22 is the 20th token after the ')'.
    for (int number = 3; fields >> field; ++number) {
        if (number == 22) {
            return field;
        }
    }
    return std::nullopt;
}

std::string CurrentUserText() {
    return std::to_string(::geteuid());
}

bool CurrentUserInGroup(const std::string& group) {
    const ::group* entry = ::getgrnam(group.c_str());
    if (entry == nullptr) {
        return false;
    }
    // The effective group is checked on its own because the supplementary list may not include it.
    if (::getegid() == entry->gr_gid) {
        return true;
    }
    // The first call with 0 only returns the count; the second fills the vector.
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<size_t>(count) : 0);
    if (count <= 0 || ::getgroups(count, groups.data()) < 0) {
        return false;
    }
    for (const gid_t held : groups) {
        if (held == entry->gr_gid) {
            return true;
        }
    }
    return false;
}

}  // namespace dorvel
