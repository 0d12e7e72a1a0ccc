// The 8-byte command set: one request, a fixed wait, one answer, each in fresh buffers.

#include <cstring>

#include "hid/feature_report.h"
#include "isp/isp_command.h"
#include "isp/isp_command_packet.h"

namespace dorvel {
namespace {

using packet::Exchange;
using packet::kReadAtOnce;
using packet::kShortSize;
using packet::kStatusOffset;
using packet::ShortPacket;
using packet::StatusCheck;

constexpr uint8_t kCodeFirmwareVersion = 0x01;
constexpr uint8_t kCodePassword = 0x02;
constexpr uint8_t kCodeEncryption = 0x03;
constexpr uint8_t kCodeErase = 0x04;
constexpr uint8_t kCodeProgram = 0x05;
constexpr uint8_t kCodeCheckSum = 0x06;
constexpr uint8_t kCodeUserMode = 0x07;
constexpr uint8_t kCodeSetOption = 0x08;
constexpr uint8_t kCodeGetOption = 0x09;

constexpr int kCommandWait = 5;
constexpr int kCheckSumWait = 150;
constexpr int kLastOptionWait = 50;  // the boot loader stores the options after the last part
constexpr uint8_t kCheckSumAtPart = 1;

// Each word is stored as soon as its part is answered, so a later failing part leaves the
// earlier words in place.
int ReadOptionWords(uint32_t* words, int count) {
    for (int part = 0; part < count; ++part) {
        ShortPacket p(kCodeGetOption, static_cast<uint8_t>(part));
        const int result =
            Exchange(p.request, p.answer, kShortSize, kReadAtOnce, StatusCheck::kNone);
        if (result != RETURN_SUCCESS) {
            return result;
        }
        words[part] = packet::GetLe32(p.answer + kStatusOffset);
    }
    return RETURN_SUCCESS;
}

int ReadCheckSum(ShortPacket& p, uint16_t& sum) {
    const int result =
        Exchange(p.request, p.answer, kShortSize, kCheckSumWait, StatusCheck::kAckHalf);
    if (result == RETURN_SUCCESS) {
        sum = packet::GetLe16(p.answer + 6);
    }
    return result;
}

}  // namespace

int ISP_Command::GetFirmwareVersion(uint8_t version[4]) {
    ShortPacket p(kCodeFirmwareVersion);
    const int result = Exchange(p.request, p.answer, kShortSize, kCommandWait, StatusCheck::kNone);
    if (result == RETURN_SUCCESS) {
        std::memcpy(version, p.answer + kStatusOffset, 4);
    }
    return result;
}

int ISP_Command::CompareIspPassword(const uint8_t password[4]) {
    ShortPacket p(kCodePassword);
    std::memcpy(p.request + 4, password, 4);
    return Exchange(p.request, p.answer, kShortSize, kCommandWait, StatusCheck::kAck);
}

int ISP_Command::SetEncryptionAlgorithm() {
    ShortPacket p(kCodeEncryption);
    return Exchange(p.request, p.answer, kShortSize, kCommandWait, StatusCheck::kAck);
}

int ISP_Command::EnableErase(uint16_t start, uint8_t count) {
    ShortPacket p(kCodeErase);
    packet::PutLe16(p.request + 4, start);
    p.request[6] = count;
    return packet::SendOnly(p.request, kShortSize);
}

// The erase answer arrives when the erase is done; the caller waits for it before reading.
int ISP_Command::GetEraseResult() {
    ShortPacket p(kCodeErase);
    if (!GetFeatureReport(p.answer, kShortSize, packet::kSlot)) {
        return RETURN_IN_FAILED;
    }
    return packet::CheckAnswer(p.answer, p.request, StatusCheck::kAck);
}

int ISP_Command::EnableProgram(uint16_t start, uint16_t blocks) {
    ShortPacket p(kCodeProgram);
    packet::PutLe16(p.request + 4, start);
    packet::PutLe16(p.request + 6, blocks);
    return Exchange(p.request, p.answer, kShortSize, kCommandWait, StatusCheck::kAck);
}

int ISP_Command::GetCheckSum(uint16_t& sum) {
    ShortPacket p(kCodeCheckSum);
    return ReadCheckSum(p, sum);
}

int ISP_Command::GetCheckSumAt(uint16_t address, uint16_t& sum) {
    ShortPacket p(kCodeCheckSum, kCheckSumAtPart);
    packet::PutLe16(p.request + 4, address);
    return ReadCheckSum(p, sum);
}

int ISP_Command::ReturnUserMode() {
    ShortPacket p(kCodeUserMode);
    return packet::SendOnly(p.request, kShortSize);
}

int ISP_Command::SetCodeOption(const uint32_t words[2]) {
    const int waits[2] = {kReadAtOnce, kLastOptionWait};
    for (int part = 0; part < 2; ++part) {
        ShortPacket p(kCodeSetOption, static_cast<uint8_t>(part));
        packet::PutLe32(p.request + 4, words[part]);
        const int result =
            Exchange(p.request, p.answer, kShortSize, waits[part], StatusCheck::kAck);
        if (result != RETURN_SUCCESS) {
            return result;
        }
    }
    return RETURN_SUCCESS;
}

int ISP_Command::GetCodeOption(uint32_t words[2]) {
    return ReadOptionWords(words, 2);
}

int ISP_Command::GetCodeOption4(uint32_t words[4]) {
    return ReadOptionWords(words, 4);
}

bool ISP_Command::ReadReport8(uint8_t data[8]) {
    return GetFeatureReport(data, kShortSize, packet::kSlot);
}

bool ISP_Command::WriteReport8(const uint8_t data[8]) {
    return SetFeatureReport(data, kShortSize, packet::kSlot);
}

bool ISP_Command::WriteReport64(const uint8_t data[64]) {
    return SetFeatureReport(data, packet::kLongSize, packet::kSlot);
}

}  // namespace dorvel
