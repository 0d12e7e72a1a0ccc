/*
 * Names this process by host, boot id, pid and start time, and later decides from such a name
 * whether that process has ended. OwnerIsGone splits the name on '/'. It answers false whenever
 * the owner's fate cannot be decided on this host.
 */
#include "records/process_owner.h"

#include <charconv>
#include <vector>

#include "platform/paths.h"
#include "platform/process.h"

namespace dorvel {
namespace {

// Splitting "a/b/" gives "a", "b" and ""; a text without a slash gives itself.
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
    const std::uint64_t pid = ProcessId();
    return HostName() + "/" + BootId() + "/" + std::to_string(pid) + "/" +
           ProcessStartTime(pid).value_or("");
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
    std::uint64_t pid = 0;
    const std::string& digits = parts[2];
    // The digits are all decimal here, so from_chars fails only on a value too large for 64 bits.
    if (std::from_chars(digits.data(), digits.data() + digits.size(), pid).ec != std::errc()) {
        return false;  // no process has such an id
    }
    const std::optional<std::string> start = ProcessStartTime(pid);
    if (start && start->empty()) {
        return false;  // it runs, but may not be looked at: its fate is not known here
    }
    // With no process under that id the empty string is compared, which differs from any recorded
    // start time; an owner whose start time is itself empty then matches and is not taken as gone.
    return start.value_or("") != parts[3];
}

}  // namespace dorvel
