// The 8-byte command set: one request, a fixed wait, one answer, each in fresh buffers.

#include <cstring>

#include "hid/hid_link.h"
#include "isp/isp_command.h"
#include "isp/isp_command_packet.h"

namespace dorvel {
namespace {

namespace code = packet::code;
using packet::Exchange;
using packet::kReadAtOnce;
using packet::kShortSize;
using packet::kStatusOffset;
using packet::ShortPacket;
using packet::StatusCheck;

constexpr int kCommandWait = 5;
constexpr int kCheckSumWait = 150;
constexpr int kLastOptionWait = 50;  // the boot loader stores the options after the last part
constexpr uint8_t kCheckSumAtPart = 1;

// Each word is stored as soon as its part is answered, so a later failing part leaves the
// earlier words in place.
int ReadOptionWords(HidLink& link, uint32_t* words, int count, int slot) {
    for (int part = 0; part < count; ++part) {
        ShortPacket p(code::kGetOption, static_cast<uint8_t>(part));
        // kReadAtOnce: each answer is read right after its request, with no delay.
        const int result =
            Exchange(link, p.request, p.answer, kShortSize, kReadAtOnce, StatusCheck::kNone, slot);
        if (result != RETURN_SUCCESS) {
            return result;
        }
        words[part] = packet::GetLe32(p.answer + kStatusOffset);
    }
    return RETURN_SUCCESS;
}

int ReadCheckSum(HidLink& link, ShortPacket& p, uint16_t& sum, int slot) {
    const int result =
        Exchange(link, p.request, p.answer, kShortSize, kCheckSumWait, StatusCheck::kAckHalf, slot);
    if (result == RETURN_SUCCESS) {
        sum = packet::GetLe16(p.answer + 6);
    }
    return result;
}

}  // namespace

int ISP_Command::GetFirmwareVersion(uint8_t version[4]) {
    ShortPacket p(code::kFirmwareVersion);
    const int result =
        Exchange(Link(), p.request, p.answer, kShortSize, kCommandWait, StatusCheck::kNone, m_slot);
    if (result == RETURN_SUCCESS) {
        std::memcpy(version, p.answer + kStatusOffset, 4);
    }
    return result;
}

int ISP_Command::CompareIspPassword(const uint8_t password[4]) {
    ShortPacket p(code::kPassword);
    std::memcpy(p.request + 4, password, 4);
    return Exchange(Link(), p.request, p.answer, kShortSize, kCommandWait, StatusCheck::kAck,
                    m_slot);
}

int ISP_Command::SetEncryptionAlgorithm() {
    ShortPacket p(code::kEncryption);
    return Exchange(Link(), p.request, p.answer, kShortSize, kCommandWait, StatusCheck::kAck,
                    m_slot);
}

int ISP_Command::EnableErase(uint16_t start, uint8_t count) {
    ShortPacket p(code::kErase);
    packet::PutLe16(p.request + 4, start);
    p.request[6] = count;
    // Send-only: the answer the erase produces is left on the device for GetEraseResult to read.
    return packet::SendOnly(Link(), p.request, kShortSize, m_slot);
}

// The erase answer arrives when the erase is done; the caller waits for it before reading.
int ISP_Command::GetEraseResult() {
    // Not sent. It only supplies the header the erase answer must repeat: code kErase, the two
    // marker bytes and part 0.
    ShortPacket p(code::kErase);
    if (!packet::Read(Link(), p.answer, kShortSize, m_slot)) {
        return RETURN_IN_FAILED;
    }
    return packet::CheckAnswer(p.answer, p.request, StatusCheck::kAck);
}

int ISP_Command::EnableProgram(uint16_t start, uint16_t blocks) {
    ShortPacket p(code::kProgram);
    // Start and block count are two little-endian words. Start 0x0100 with 3 blocks gives request
    // bytes 00 01 03 00 at offsets 4 to 7.
    packet::PutLe16(p.request + 4, start);
    packet::PutLe16(p.request + 6, blocks);
    return Exchange(Link(), p.request, p.answer, kShortSize, kCommandWait, StatusCheck::kAck,
                    m_slot);
}

int ISP_Command::GetCheckSum(uint16_t& sum) {
    ShortPacket p(code::kCheckSum);
    return ReadCheckSum(Link(), p, sum, m_slot);
}

int ISP_Command::GetCheckSumAt(uint16_t address, uint16_t& sum) {
    // Part 1 together with an address in bytes 4 and 5 marks the address form; GetCheckSum sends
    // part 0 with bytes 4 to 7 zero.
    ShortPacket p(code::kCheckSum, kCheckSumAtPart);
    packet::PutLe16(p.request + 4, address);
    return ReadCheckSum(Link(), p, sum, m_slot);
}

int ISP_Command::ReturnUserMode() {
    ShortPacket p(code::kUserMode);
    return packet::SendOnly(Link(), p.request, kShortSize, m_slot);
}

int ISP_Command::SetCodeOption(const uint32_t words[2]) {
    // Part 0's answer is read at once. Only part 1, after which the loader stores the options,
    // waits 50 ms. A refused part 0 returns before part 1 is sent.
    const int waits[2] = {kReadAtOnce, kLastOptionWait};
    for (int part = 0; part < 2; ++part) {
        ShortPacket p(code::kSetOption, static_cast<uint8_t>(part));
        packet::PutLe32(p.request + 4, words[part]);
        const int result = Exchange(Link(), p.request, p.answer, kShortSize, waits[part],
                                    StatusCheck::kAck, m_slot);
        if (result != RETURN_SUCCESS) {
            return result;
        }
    }
    return RETURN_SUCCESS;
}

int ISP_Command::GetCodeOption(uint32_t words[2]) {
    // The same per-part loop serves both getters: two parts (0 and 1) here and four parts (0 to 3)
    // in GetCodeOption4.
    return ReadOptionWords(Link(), words, 2, m_slot);
}

int ISP_Command::GetCodeOption4(uint32_t words[4]) {
    return ReadOptionWords(Link(), words, 4, m_slot);
}

bool ISP_Command::ReadReport8(uint8_t data[8]) {
    // A raw report with no header or status check; like every Read and Send, it is refused after a
    // stop.
    return packet::Read(Link(), data, kShortSize, m_slot);
}

bool ISP_Command::WriteReport8(const uint8_t data[8]) {
    return packet::Send(Link(), data, kShortSize, m_slot);
}

bool ISP_Command::WriteReport64(const uint8_t data[64]) {
    return packet::Send(Link(), data, packet::kLongSize, m_slot);
}

}  // namespace dorvel
