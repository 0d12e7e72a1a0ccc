#pragma once

// The texts only the Qt window shows; the desktop windows' shared texts and those of the Start
// workflow that the command line shows too are in the core's window texts.
#include "isp/window_texts.h"

namespace dorvel::window_texts {

// The right-click entry shown while the records are on, and its save dialog's title.
inline constexpr char kProductionReportItem[] = "Production report...";
inline constexpr char kProductionReportTitle[] = "Save the production report";

}  // namespace dorvel::window_texts
