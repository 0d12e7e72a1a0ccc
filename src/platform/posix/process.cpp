#include "platform/process.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace dorvel {

std::uint64_t ProcessId() {
    return static_cast<std::uint64_t>(::getpid());
}

std::string BootId() {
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
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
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

}  // namespace dorvel
