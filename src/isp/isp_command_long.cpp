// The 64-byte command set of the 32-bit and 8051-type loaders. Most requests are built in the
// object's own buffers, which are never cleared: bytes a command does not set go out as the
// previous such command left them.

#include <cstring>

#include "hid/hid_link.h"
#include "isp/isp_command.h"
#include "isp/isp_command_packet.h"

namespace dorvel {
namespace {

namespace code = packet::code;
using packet::Exchange;
using packet::kLongSize;
using packet::StatusCheck;

constexpr uint8_t kCodeCheckData = 0x0B;

constexpr int kLongWait = 10;
constexpr int kOptionBytes = 32;

// Fresh zero-filled buffers for the two 64-byte commands that do not use the object's.
struct LongPacket {
    uint8_t request[kLongSize] = {};
    uint8_t answer[kLongSize] = {};

    explicit LongPacket(uint8_t code) { packet::PutHeader(request, code); }
};

// The send-only requests of this set wait before they go out, not after.
int SendAfterWaits(HidLink& link, const uint8_t* request, int waits, int slot) {
    for (int i = 0; i < waits; ++i) {
        link.PreciseDelay(kLongWait);
    }
    return packet::SendOnly(link, request, kLongSize, slot);
}

}  // namespace

int ISP_Command::GetFirmwareVersion64(uint8_t version[4], uint8_t extra[4]) {
    packet::PutHeader(m_request, code::kFirmwareVersion);
    const int result =
        Exchange(Link(), m_request, m_answer, kLongSize, kLongWait, StatusCheck::kNone, m_slot);
    if (result == RETURN_SUCCESS) {
        std::memcpy(version, m_answer + 8, 4);
        std::memcpy(extra, m_answer + 12, 4);
    }
    return result;
}

int ISP_Command::CompareIspPassword64() {
    packet::PutHeader(m_request, code::kPassword);
    std::memset(m_request + 6, 0, 4);
    return SendAfterWaits(Link(), m_request, 2, m_slot);
}

int ISP_Command::SetEncryptionAlgorithm64(const uint8_t data[4]) {
    packet::PutHeader(m_request, code::kEncryption);
    std::memcpy(m_request + 4, data, 4);
    std::memset(m_request + 8, 0, 5);
    return SendAfterWaits(Link(), m_request, 2, m_slot);
}

int ISP_Command::SetEncryptionAlgorithm64x32(const uint8_t data[32]) {
    packet::PutHeader(m_request, code::kEncryption);
    std::memcpy(m_request + 4, data, 32);
    return SendAfterWaits(Link(), m_request, 2, m_slot);
}

int ISP_Command::EnableErase64(uint16_t start, uint16_t count) {
    packet::PutHeader(m_request, code::kErase);
    packet::PutLe16(m_request + 4, start);
    std::memset(m_request + 6, 0, 2);
    packet::PutLe16(m_request + 8, count);
    return SendAfterWaits(Link(), m_request, 1, m_slot);
}

int ISP_Command::EnableProgram64(uint16_t blocks) {
    packet::PutHeader(m_request, code::kProgram);
    std::memset(m_request + 4, 0, 4);
    packet::PutLe16(m_request + 8, blocks);
    return Exchange(Link(), m_request, m_answer, kLongSize, kLongWait, StatusCheck::kAck, m_slot);
}

int ISP_Command::GetCodeOption64(uint8_t data[32]) {
    LongPacket p(code::kGetOption);
    const int result = Exchange(Link(), p.request, p.answer, kLongSize, packet::kReadAtOnce,
                                StatusCheck::kNone, m_slot);
    if (result == RETURN_SUCCESS) {
        std::memcpy(data, p.answer + 4, kOptionBytes);
    }
    return result;
}

int ISP_Command::CheckData(uint8_t value[4]) {
    LongPacket p(kCodeCheckData);
    const int result =
        Exchange(Link(), p.request, p.answer, kLongSize, kLongWait, StatusCheck::kNone, m_slot);
    if (result == RETURN_SUCCESS) {
        std::memcpy(value, p.answer + 4, 4);
    }
    return result;
}

}  // namespace dorvel
