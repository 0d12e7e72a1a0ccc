/*
 * Builds the byte layout of boot-loader requests and runs the send, wait, read and check cycle
 * over a HidLink. Every request opens with a four-byte header (command code, two fixed marker
 * bytes, part number), and multi-byte fields are little-endian. Exchange sends a request, waits
 * unless the wait is kReadAtOnce, reads an answer of the same size and hands it to CheckAnswer.
 * CheckAnswer first requires the answer to repeat the request's header, then judges the status
 * bytes from offset 4 as the chosen StatusCheck asks. Send and Read refuse once the link's stop is
 * requested, so each command built on them ends at once after a stop.
 */
#include "isp/isp_command_packet.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hid/hid_link.h"

namespace dorvel::packet {
namespace {

constexpr uint8_t kMarkA = 0xAA;
constexpr uint8_t kMarkB = 0x55;
constexpr uint8_t kAckByte = 0xFA;

}  // namespace

// The part byte numbers the pieces of a command sent in several parts, such as the option words;
// commands sent in one part leave it at 0.
void PutHeader(uint8_t* request, uint8_t code, uint8_t part) {
    request[0] = code;
    request[1] = kMarkA;
    request[2] = kMarkB;
    request[3] = part;
}

void PutLe16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value & 0xFFu);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void PutLe32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>((value >> (8 * i)) & 0xFFu);
    }
}

uint16_t GetLe16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

uint32_t GetLe32(const uint8_t* at) {
    uint32_t value = 0;
    // Reads from byte 3 down to byte 0, so byte 0 ends lowest: bytes 01 02 03 04 give 0x04030201.
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | at[i];
    }
    return value;
}

int CheckAnswer(const uint8_t* answer, const uint8_t* header, StatusCheck check) {
    // An answer left over from a different command fails here, before any status byte is looked
    // at.
    if (std::memcmp(answer, header, kHeaderSize) != 0) {
        return RETURN_HEADER_FAILED;
    }
    const uint8_t* status = answer + kStatusOffset;
    switch (check) {
        case StatusCheck::kNone:
            return RETURN_SUCCESS;
        case StatusCheck::kAck:
            return GetLe32(status) == ISP_ACK ? RETURN_SUCCESS : RETURN_ACK_FAILED;
        case StatusCheck::kAckHalf:
            return status[0] == kAckByte && status[1] == kAckByte ? RETURN_SUCCESS
                                                                  : RETURN_ACK_FAILED;
        case StatusCheck::kNotBusy:
            return GetLe32(status) == ISP_BUSY ? RETURN_ACK_FAILED : RETURN_SUCCESS;
    }
    // Reached only for a StatusCheck value outside the four cases, which counts as a failed
    // acknowledgement.
    return RETURN_ACK_FAILED;
}

bool IsBusy(const uint8_t* answer) {
    return GetLe32(answer + kStatusOffset) == ISP_BUSY;
}

bool Send(HidLink& link, const uint8_t* request, int size, int slot) {
    return !link.StopRequested() && link.SetFeatureReport(request, size, slot);
}

bool Read(HidLink& link, uint8_t* answer, int size, int slot) {
    return !link.StopRequested() && link.GetFeatureReport(answer, size, slot);
}

void WaitBeforeRead(HidLink& link, int ms) {
    if (ms != kReadAtOnce) {
        link.PreciseDelay(ms);
    }
}

int Exchange(HidLink& link, const uint8_t* request, uint8_t* answer, int size, int waitMs,
             StatusCheck check, int slot) {
    if (!Send(link, request, size, slot)) {
        return RETURN_OUT_FAILED;
    }
    WaitBeforeRead(link, waitMs);
    if (!Read(link, answer, size, slot)) {
        return RETURN_IN_FAILED;
    }
    return CheckAnswer(answer, request, check);
}

int SendOnly(HidLink& link, const uint8_t* request, int size, int slot) {
    return Send(link, request, size, slot) ? RETURN_SUCCESS : RETURN_OUT_FAILED;
}

}  // namespace dorvel::packet

namespace dorvel {

HidLink& ISP_Command::Link() const {
    if (m_link == nullptr) {
        // Reports sent anywhere but to the session's own unit could program a unit nobody chose.
        std::fputs("dorvel-isp: internal error: an ISP command has no HID link\n", stderr);
        std::abort();
    }
    return *m_link;
}

}  // namespace dorvel
