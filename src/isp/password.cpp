/*
 * Checks a password text as the password box would hold it, refusing it with a specific message,
 * and packs a valid one into four bytes.
 */
#include "isp/password.h"

namespace dorvel {

PasswordCheck CheckPassword(const std::string& text) {
    PasswordCheck check;
    const std::string box = text.substr(0, kPasswordLength);
    if (box.empty()) {
        check.message = kPasswordEmpty;
        return check;
    }
    if (box.size() < kPasswordLength) {
        check.message = kPasswordTooShort;
        return check;
    }
    for (char c : box) {
        if (c < '0' || c > '9') {
            check.message = kPasswordNotDigits;
            return check;
        }
    }
    for (int k = 0; k < 4; ++k) {
        // Each digit pair is packed as two hex nibbles, so "12345678" gives 0x12 0x34 0x56 0x78.
        check.bytes[k] = static_cast<uint8_t>((box[2 * k] - '0') * 16 + (box[2 * k + 1] - '0'));
    }
    check.ok = true;
    return check;
}

}  // namespace dorvel
