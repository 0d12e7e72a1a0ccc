#pragma once

#include <cstdint>

namespace dorvel {

// How each 32-bit chip row handles erase and code security. Rows that are not 32-bit chips get
// the traits of KR32M31 (they never reach the 32-bit session).
struct Chip32Traits {
    int row;
    bool erases;               // erase and blank check before programming
    bool securityBeforeErase;  // the flow writes the security word before the erase
    bool securityAfterVerify;  // the flow writes it after the verify (KR32M82: unless unchanged)
    bool securityBySession;    // the session writes it before the flow
    bool keepsUnchangedLevel;  // the session checks whether the level changes (KR32M82)
    bool refusesCs3;           // a chip reporting 0x55AA is refused
    uint16_t level0Word;
    uint16_t level3Word;
};

const Chip32Traits& Chip32TraitsOf(int row);

inline constexpr uint16_t kSecurityLevel1Word = 0x5A5A;
inline constexpr uint16_t kSecurityLevel2Word = 0xA5A5;
inline constexpr uint16_t kSecurityCs3Word = 0x55AA;  // also the word of any unknown level

// The security word the chip of `row` gets for code security level `level`.
uint16_t SecurityWord(int row, int level);

// Bytes 2 and 3 of the extra version word, low byte first.
uint16_t ExtraSecurityWord(const uint8_t extra[4]);
void SetExtraSecurityWord(uint8_t extra[4], uint16_t word);

}  // namespace dorvel
