#pragma once

// Every line a session writes to its log, and the one question it asks, in one place.
namespace dorvel::texts {

inline constexpr const char* kFailedSuffix = " Failed!!";
inline constexpr const char* kSessionHeader = "----VID: %.4X  PID: %.4X-----  No. %.3d";
inline constexpr const char* kTotalTime = "Total Time = %.1f sec";
// The one line a stopped session writes; nothing of the flow is logged after a stop request.
inline constexpr const char* kSessionStopped = "Session stopped on request, Total Time = %.1f sec";
inline constexpr const char* kReturnKernelFailed = "Failed to return Kernel Mode!!";
inline constexpr const char* kNoTouchPanelDevice = "No ISP device is found for KR8M360!!";

inline constexpr const char* kXtalQuestion =
    "X'tal setting in code option does not match!! Do you want to continue?";

inline constexpr const char* kChipEraseOk = "Chip Erase OK!!";
inline constexpr const char* kBlankCheckOk = "Blank Check OK!!";
inline constexpr const char* kBlankCheckFailed = "Blank Check Failed!!";
inline constexpr const char* kProgramOk = "Program OK!!";
inline constexpr const char* kProgramFailed = "Program Failed!!";
inline constexpr const char* kDataVerifyOk = "Data Verify OK!!";
inline constexpr const char* kDataVerifyFailed = "Data Verify Failed!!";
inline constexpr const char* kUpdateCodeOptionFailed = "Update Code Option failed!!";
inline constexpr const char* kSecurityEnabled =
    "Security bit is Enabled. Code Option can not be updated!!";
inline constexpr const char* kSecurityDisabled =
    "Security bit is disable. Code Option will be updated!!";
inline constexpr const char* kOptionBlankCheckOk = "Code Option Blank Check OK!!";
inline constexpr const char* kOptionBlankCheckFailed = "Code Option Blank Check Failed!!";
inline constexpr const char* kOptionProgramFailed = "Code Option Program Failed!!";
inline constexpr const char* kOptionVerifyOk = "Code Option Data Verify OK!!";
inline constexpr const char* kOptionVerifyFailed = "Code Option Data Verify Failed!!";
inline constexpr const char* kResetFailed = "Reset Failed!!";
// Follows the failure line of a report the system refused, naming its reason (errno text).
inline constexpr const char* kTransferError = "USB HID report error: ";

}  // namespace dorvel::texts
