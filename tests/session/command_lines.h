#pragma once

// The log line a failed command leaves, by command code, for tests that aim faults at commands.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>

namespace dorvel::test {

inline const std::map<uint8_t, const char*> kStepOfCode = {
    {0x01, "Get Firmware Version (0x01)"},
    {0x02, "Compare ISP Password (0x02)"},
    {0x03, "Set Encryption Algorithm (0x03)"},
    {0x04, "Enable Erase (0x04)"},
    {0x05, "Enable Program (0x05)"},
    {0x06, "Get Check Sum (0x06)"},
    {0x08, "Set Code Option (0x08)"},
    {0x09, "Get Code Option (0x09)"},
    {0x0B, "Check Data(0x0B)"},
    {0x20, "Enter ISP Mode (0x20) "},
    {0x21, "Get Firmware Version (0x21)"},
    {0x22, "Compare ISP Password (0x22)"},
    {0x23, "Set Encryption Algorithm (0x23)"},
    {0x24, "Enable Erase (0x24)"},
    {0x25, "Enable Program (0x25)"},
    {0x26, "Get Check Sum (0x26)"},
    {0x27, "Return User Mode (0x27)"},
    {0x28, "Set Code Option (0x28)"},
    {0x29, "Get Code Option (0x29)"},
};

// Commands whose answer carries a status that the host checks.
inline bool StatusChecked(uint8_t code) {
    static const uint8_t kChecked[] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x08,
                                       0x22, 0x23, 0x24, 0x25, 0x26, 0x28};
    return std::find(std::begin(kChecked), std::end(kChecked), code) != std::end(kChecked);
}

inline std::string Line(const char* label, uint8_t code) {
    return std::string(label) + kStepOfCode.at(code) + " Failed!!";
}

}  // namespace dorvel::test
