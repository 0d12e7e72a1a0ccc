#pragma once

#include <windows.h>

#include <string>

#include "image/user_prompts.h"

namespace dorvel {

// File mode's "Set Rolling Code": the loaded firmware's rolling code, group by group in
// hexadecimal; OK writes the value and the step back to INI_PATH. True when OK wrote them.
bool EditRollingCode(HINSTANCE instance, HWND owner, int familyType, const std::string& iniPath,
                     UserPrompts& prompts);

}  // namespace dorvel
