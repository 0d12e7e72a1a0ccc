/*
 * Fixed texts for the configuration code's error boxes. The two functions put a special-PID
 * entry's VID and PID texts into their message exactly as given.
 */
#pragma once

#include <string>

namespace dorvel {

inline constexpr const char* kErrorCaption = "Error";

inline constexpr const char* kLoadKr8FailedText = "Load KR8 File Failed!!";

inline std::string CodeSecurityWrongText(const std::string& vid, const std::string& pid) {
    return "The code security setting of special VID " + vid + ", PID " + pid + " is wrong.";
}

inline std::string SpecialHexWrongText(const std::string& vid, const std::string& pid) {
    return "The format of hex file for special VID " + vid + ", PID " + pid + " is wrong!";
}

}  // namespace dorvel
