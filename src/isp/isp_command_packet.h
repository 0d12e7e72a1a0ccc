#pragma once

// Packet layout and the request/answer cycle shared by the boot loader's three command sets.

#include <cstdint>

#include "isp/isp_command.h"

namespace dorvel::packet {

inline constexpr int kShortSize = 8;
inline constexpr int kLongSize = 64;
inline constexpr int kHeaderSize = 4;
inline constexpr int kStatusOffset = 4;
inline constexpr int kReadAtOnce = 0;

// Command codes that the 8-byte and the 64-byte sets share.
namespace code {
inline constexpr uint8_t kFirmwareVersion = 0x01;
inline constexpr uint8_t kPassword = 0x02;
inline constexpr uint8_t kEncryption = 0x03;
inline constexpr uint8_t kErase = 0x04;
inline constexpr uint8_t kProgram = 0x05;
inline constexpr uint8_t kCheckSum = 0x06;
inline constexpr uint8_t kUserMode = 0x07;
inline constexpr uint8_t kSetOption = 0x08;
inline constexpr uint8_t kGetOption = 0x09;
}  // namespace code

// Request bytes 0 to 3.
void PutHeader(uint8_t* request, uint8_t code, uint8_t part = 0);
void PutLe16(uint8_t* at, uint16_t value);
void PutLe32(uint8_t* at, uint32_t value);
uint16_t GetLe16(const uint8_t* at);
uint32_t GetLe32(const uint8_t* at);

enum class StatusCheck {
    kNone,     // header only: bytes 4 to 7 carry data
    kAck,      // bytes 4 to 7 must be ISP_ACK
    kAckHalf,  // bytes 4 and 5 must be 0xFA; bytes 6 and 7 carry data
    kNotBusy,  // bytes 4 to 7 carry data, which a poll that gave up on ISP_BUSY cannot deliver
};

// Header compare (bytes 0 to 3 against the given header), then the status compare.
[[nodiscard]] int CheckAnswer(const uint8_t* answer, const uint8_t* header, StatusCheck check);

bool IsBusy(const uint8_t* answer);

// One report each way on the link; false without sending or reading once a stop is requested.
[[nodiscard]] bool Send(HidLink& link, const uint8_t* request, int size, int slot);
[[nodiscard]] bool Read(HidLink& link, uint8_t* answer, int size, int slot);

// PreciseDelay, left out entirely for a read that follows at once.
void WaitBeforeRead(HidLink& link, int ms);

// Send, wait, read and check in one go (the plain cycle of the 8- and 64-byte sets).
[[nodiscard]] int Exchange(HidLink& link, const uint8_t* request, uint8_t* answer, int size,
                           int waitMs, StatusCheck check, int slot);

[[nodiscard]] int SendOnly(HidLink& link, const uint8_t* request, int size, int slot);

// Fresh zero-filled buffers for one 8-byte exchange.
struct ShortPacket {
    uint8_t request[kShortSize] = {};
    uint8_t answer[kShortSize] = {};

    explicit ShortPacket(uint8_t code, uint8_t part = 0) { PutHeader(request, code, part); }
};

}  // namespace dorvel::packet
