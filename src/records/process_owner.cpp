#include "records/process_owner.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "records/station_recorder.h"

namespace dorvel {
namespace {

std::string BootId() {
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(file, id);
    return id;
}

// Field 22 of /proc/PID/stat, in clock ticks since boot; empty when no such process runs. The
// command name (field 2) may hold blanks and parentheses: the fields are counted after its last
// ')'.
std::string StartTime(const std::string& pid) {
    std::ifstream file("/proc/" + pid + "/stat");
    std::string stat;
    if (!std::getline(file, stat)) {
        return {};
    }
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return {};
    }
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int number = 3; fields >> field; ++number) {
        if (number == 22) {
            return field;
        }
    }
    return {};
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t slash = text.find('/'); slash != std::string::npos; slash = text.find('/', from)) {
        parts.push_back(text.substr(from, slash - from));
        from = slash + 1;
    }
    parts.push_back(text.substr(from));
    return parts;
}

}  // namespace

std::string ThisProcessOwner() {
    const std::string pid = std::to_string(getpid());
    return HostName() + "/" + BootId() + "/" + pid + "/" + StartTime(pid);
}

bool OwnerIsGone(const std::string& owner) {
    const std::vector<std::string> parts = Split(owner);
    if (parts.size() != 4 || parts[0] != HostName() || parts[1].empty() ||
        parts[2].find_first_not_of("0123456789") != std::string::npos || parts[2].empty()) {
        return false;
    }
    if (parts[1] != BootId()) {
        return true;
    }
    return StartTime(parts[2]) != parts[3];
}

}  // namespace dorvel
