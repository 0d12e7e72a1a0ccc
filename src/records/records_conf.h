#pragma once

#include <string>

#include "config/config_result.h"

namespace dorvel {

// $XDG_CONFIG_HOME/dorvel-isp/dorvel-isp.conf, ~/.config/dorvel-isp/dorvel-isp.conf when unset.
std::string DesktopConfPath();

// The records database the desktop program's configuration names in its "database=" line: a
// SQLite file (a relative path is taken from the configuration's folder, "~/" from the home
// folder) or a postgresql:// text. Empty when the file or the line is missing or its value is
// empty: an updater in an end user's hands keeps no records. A file that exists but cannot be
// read, that names two different databases, or that has any other line than comments, section
// headers and "database=" (a typo of it), is an error: the records it may ask for must not be
// skipped silently.
ConfigResult ReadRecordsDatabase(const std::string& confPath, std::string& location);

}  // namespace dorvel
