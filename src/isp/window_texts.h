#pragma once

// Texts of the main window's Start workflow that every front end shows the same way.
namespace dorvel::window_texts {

// Stage text by stage index (bits 0-1 of the control state, or the stage code of a session).
inline constexpr const char* kStageNames[4] = {"Chip Erasing", "Programming", "ISP Program",
                                               "Data Verifying"};
inline constexpr const char* kDeviceNotFound = "Can't Find USB HID Device!!";

// The desktop windows' own texts (the Qt window's and the Win32 one's).
inline constexpr char kAboutItem[] = "&About ISP Tool...";
inline constexpr char kOpenLogItem[] = "Open the session &log";
inline constexpr char kAboutTitle[] = "About DORVEL USB MCU ISP Tool for ICE only";

// File mode: Start before any firmware has loaded, and the first line of the window, which names
// what Start would program.
inline constexpr char kNoImageLoaded[] =
    "No firmware is loaded. Press Load File, pick the chip and choose its firmware file, then "
    "press Start.";
inline constexpr char kNothingLoadedLine[] = "No firmware loaded: press Load File";

// File mode: the label of the box that holds a KR8 file's ISP password.
inline constexpr char kPasswordLabel[] = "Password";

// File mode: whether Start gives each unit the next serial of the firmware's rolling code.
inline constexpr char kEnableRollingLabel[] = "Enable Rolling Code";
// File mode: the button that opens the rolling code's dialog, and the dialog's texts.
inline constexpr char kSetRollingLabel[] = "Set Rolling Code";
inline constexpr char kRollingCodeTitle[] = "Rolling Code";
inline constexpr char kStartAddressLabel[] = "Start Address :";
inline constexpr char kWordLengthLabel[] = "Word Length :";
inline constexpr char kByteLengthLabel[] = "Byte Length :";
inline constexpr char kRollingValueLabel[] = "Rolling Value :";
inline constexpr char kStepValueLabel[] = "Step Value :";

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
