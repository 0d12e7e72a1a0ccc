#pragma once

// Texts of the main window's Start workflow that every front end shows the same way.
namespace dorvel::window_texts {

// Stage text by stage index (bits 0-1 of the control state, or the stage code of a session).
inline constexpr const char* kStageNames[4] = {"Chip Erasing", "Programming", "ISP Program",
                                               "Data Verifying"};
inline constexpr const char* kDeviceNotFound = "Can't Find USB HID Device!!";

}  // namespace dorvel::window_texts
