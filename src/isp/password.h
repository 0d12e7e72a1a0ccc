#pragma once

#include <cstdint>
#include <string>

namespace dorvel {

// Texts of the password check; the front end shows the specific text, then kWrongPasswordFormat.
inline constexpr const char* kPasswordEmpty = "Password should be entered!!";
inline constexpr const char* kPasswordTooShort = "Password should be 8 characters!!";
inline constexpr const char* kPasswordNotDigits = "Only 0 ~ 9 can be filled!!";
inline constexpr const char* kWrongPasswordFormat = "Wrong Password Format!!";
inline constexpr int kPasswordLength = 8;

struct PasswordCheck {
    bool ok = false;
    const char* message = nullptr;  // the specific refusal when !ok
    uint8_t bytes[4] = {};          // packed two digits per byte, first digit in the high nibble
};

// The password box holds at most 8 characters; longer text is cut to 8 as the box would.
PasswordCheck CheckPassword(const std::string& text);

}  // namespace dorvel
