#pragma once

#include <string>

namespace dorvel {

// This process as a "started" record names it: "<host>/<boot id>/<pid>/<start time>". The boot
// id and the start time tell a process from a later one that got the same id.
std::string ThisProcessOwner();

// True when `owner` names a process of this host that has ended: the host has restarted since,
// or no process runs with that id and start time. False for another host's process and for a
// text that names no process (a record of an older program): their fate cannot be known here.
bool OwnerIsGone(const std::string& owner);

}  // namespace dorvel
