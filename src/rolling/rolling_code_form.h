#pragma once

// The rolling code's definition as its dialog shows it: the value ("Count") and the step split
// into groups of hexadecimal digits, a word or a byte each, with the group's address above it.
// Both desktop windows draw this form; what it reads and writes is decided here once.
#include <string>
#include <vector>

#include "config/config_result.h"

namespace dorvel {

struct RollingFormGroup {
    std::string addressLabel;  // "0x4001"
    std::string value;         // this group's digits of Count
    std::string step;          // this group's digits of Step
};

struct RollingForm {
    std::string addressText;  // the INI's Address, as written there
    int length = 0;           // words, or bytes for the byte family
    bool bytes = false;       // the length counts bytes ("Byte Length :")
    int groupDigits = 4;      // digits a group holds
    // Most significant first; a definition longer than any field could use is still shown
    // whole (up to a bound), so that OK writes back every digit.
    std::vector<RollingFormGroup> groups;
};

// Left-padded with '0' to WIDTH, or only its rightmost WIDTH characters when longer.
std::string FitDigits(const std::string& text, int width);

// The form of the INI file at INI_PATH for a chip of FAMILY_TYPE (0: words of 4 digits, 1: words
// of 8, 2: bytes).
RollingForm ReadRollingForm(const std::string& iniPath, int familyType);

// The groups' texts joined into one number, each group padded to its digits.
std::string JoinRollingGroups(const std::vector<std::string>& groups, int groupDigits);

// Writes the value and the step back as "Count" and "Step".
ConfigResult WriteRollingForm(const std::string& iniPath, const std::string& value,
                              const std::string& step);

}  // namespace dorvel
