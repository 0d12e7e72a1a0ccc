#pragma once

// Every text the desktop program's own windows show, in one place; the texts of the Start
// workflow that the command line shows too are in the core's window texts.
#include "isp/window_texts.h"

namespace dorvel::window_texts {

inline constexpr char kAboutItem[] = "&About ISP Tool...";
inline constexpr char kOpenLogItem[] = "Open the session &log";
inline constexpr char kAboutTitle[] = "About DORVEL USB MCU ISP Tool for ICE only";

inline constexpr char kWordLengthLabel[] = "Word Length :";
inline constexpr char kByteLengthLabel[] = "Byte Length :";

// File mode: Start before any firmware has loaded, and the first line of the window, which names
// what Start would program.
inline constexpr char kNoImageLoaded[] =
    "No firmware is loaded. Press Load File, pick the chip and choose its firmware file, then "
    "press Start.";
inline constexpr char kNothingLoadedLine[] = "No firmware loaded: press Load File";

// The first line of a package packed without settings, before the chip's name.
inline constexpr char kPackageLinePrefix[] = "Firmware update for ";

// While the window lets a device that has just come or gone settle before it looks for it.
inline constexpr char kWaitingForDevice[] = "Looking for the device...";

// Closing the window while a session runs.
inline constexpr char kStopQuestion[] =
    "Programming is in progress. Stop programming and close the window?";
// Lines of the per-user session log that the window itself adds.
inline constexpr char kStoppedLine[] =
    "Programming stopped: the window was closed during the session.";
inline constexpr char kWorkerFailed[] = "The programming thread could not be started.";

}  // namespace dorvel::window_texts
