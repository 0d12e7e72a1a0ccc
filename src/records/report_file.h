#pragma once

#include <string>
#include <string_view>

#include "config/config_result.h"

namespace dorvel {

// Writes a report the user asked for: a new file, or an existing regular file replaced whole (a
// failure at any moment leaves the old content or none, never half a report). A symbolic link,
// a FIFO, a device or a folder at the path is refused before anything is written, so that a name
// planted by someone else never makes us write where it leads.
ConfigResult WriteReportFile(const std::string& path, std::string_view bytes);

}  // namespace dorvel
