// The polled 8-byte command set: a request, a wait, then the status poll, whose last answer is
// the one the command checks.

#include <cstring>

#include "hid/hid_link.h"
#include "isp/isp_command.h"
#include "isp/isp_command_packet.h"

namespace dorvel {
namespace {

using packet::kShortSize;
using packet::kStatusOffset;
using packet::ShortPacket;
using packet::StatusCheck;

// Each command this set shares with the plain 8-byte set has that set's code plus 0x20 (firmware
// version 0x01 becomes 0x21); enter and check-data have no counterpart there.
constexpr uint8_t kCodeEnter = 0x20;
constexpr uint8_t kCodeFirmwareVersion = 0x21;
constexpr uint8_t kCodePassword = 0x22;
constexpr uint8_t kCodeEncryption = 0x23;
constexpr uint8_t kCodeErase = 0x24;
constexpr uint8_t kCodeProgram = 0x25;
constexpr uint8_t kCodeCheckSum = 0x26;
constexpr uint8_t kCodeUserMode = 0x27;
constexpr uint8_t kCodeSetOption = 0x28;
constexpr uint8_t kCodeGetOption = 0x29;
constexpr uint8_t kCodeCheckData = 0x2A;

constexpr int kCommandWait = 5;
constexpr int kCheckSumWait = 80;
constexpr int kLastOptionWait = 50;
constexpr int kPollWait = 10;
constexpr uint16_t kProgramStartWord = 0x0004;  // the touch-panel loader programs from word 4

// A getter whose poll gave up while the boot loader was still busy would otherwise hand out the
// busy word as data; kNotBusy turns that case into RETURN_ACK_FAILED.
int Polled(ISP_Command& command, ShortPacket& p, int waitMs, StatusCheck check) {
    // The command's own request is only sent. Its answer comes from EnableCheckData's poll, which
    // fills p.answer, and the header compare then checks that polled answer against this command's
    // header, not the check-data request's.
    if (!packet::Send(command.Link(), p.request, kShortSize, command.m_slot)) {
        return RETURN_OUT_FAILED;
    }
    packet::WaitBeforeRead(command.Link(), waitMs);
    const int result = command.EnableCheckData(p.answer);
    if (result != RETURN_SUCCESS) {
        return result;
    }
    return packet::CheckAnswer(p.answer, p.request, check);
}

}  // namespace

int ISP_Command::EnableCheckData(uint8_t answer[8]) {
    const ShortPacket p(kCodeCheckData);
    HidLink& link = Link();
    if (!packet::Send(link, p.request, kShortSize, m_slot)) {
        return RETURN_OUT_FAILED;
    }
    // Reset on each poll; after a return it holds the number of busy answers that poll saw.
    m_pollCount = 0;
    for (;;) {
        // Each read follows a 10 ms wait, so a poll that never leaves busy ends after
        // kStatusPollLimit reads, roughly kStatusPollLimit times 10 ms.
        link.PreciseDelay(kPollWait);
        if (!packet::Read(link, answer, kShortSize, m_slot)) {
            return RETURN_IN_FAILED;
        }
        if (!packet::IsBusy(answer)) {
            return RETURN_SUCCESS;
        }
        ++m_pollCount;
        if (m_pollCount >= kStatusPollLimit) {
            return RETURN_SUCCESS;  // the caller judges the last (busy) answer
        }
    }
}

// A boot loader that has just started may still answer a stale header; one more attempt is made.
int ISP_Command::EnterIspMode() {
    ShortPacket p(kCodeEnter);
    const int result = Polled(*this, p, kCommandWait, StatusCheck::kNone);
    // Only a header mismatch earns the second attempt. Success, link failures and other refusals
    // return at once. The retry resends the same request and overwrites its answer.
    if (result != RETURN_HEADER_FAILED) {
        return result;
    }
    return Polled(*this, p, kCommandWait, StatusCheck::kNone);
}

int ISP_Command::GetFirmwareVersion2(uint8_t version[4]) {
    ShortPacket p(kCodeFirmwareVersion);
    // The version sits where a status word would be, so kNotBusy refuses a poll that gave up while
    // busy rather than reporting the busy word as a version.
    const int result = Polled(*this, p, kCommandWait, StatusCheck::kNotBusy);
    if (result == RETURN_SUCCESS) {
        std::memcpy(version, p.answer + kStatusOffset, 4);
    }
    return result;
}

int ISP_Command::CompareIspPassword2(const uint8_t password[4]) {
    ShortPacket p(kCodePassword);
    std::memcpy(p.request + 4, password, 4);
    return Polled(*this, p, kCommandWait, StatusCheck::kAck);
}

int ISP_Command::SetEncryptionAlgorithm2() {
    ShortPacket p(kCodeEncryption);
    return Polled(*this, p, kCommandWait, StatusCheck::kAck);
}

int ISP_Command::EnableErase2(uint16_t start, uint8_t count) {
    ShortPacket p(kCodeErase);
    packet::PutLe16(p.request + 4, start);
    p.request[6] = count;
    // Only the erase request goes out here; GetEraseResult2 later polls for its answer without
    // sending the erase again.
    return packet::SendOnly(Link(), p.request, kShortSize, m_slot);
}

int ISP_Command::GetEraseResult2() {
    // This request is never sent; it only supplies the header that the polled answer must repeat.
    ShortPacket p(kCodeErase);
    const int result = EnableCheckData(p.answer);
    if (result != RETURN_SUCCESS) {
        return result;
    }
    return packet::CheckAnswer(p.answer, p.request, StatusCheck::kAck);
}

int ISP_Command::EnableProgram2(uint16_t blocks) {
    ShortPacket p(kCodeProgram);
    // Unlike EnableProgram in the plain set, the start word is fixed here and not taken from the
    // caller.
    packet::PutLe16(p.request + 4, kProgramStartWord);
    packet::PutLe16(p.request + 6, blocks);
    return Polled(*this, p, kCommandWait, StatusCheck::kAck);
}

int ISP_Command::GetCheckSum2(uint16_t& sum) {
    ShortPacket p(kCodeCheckSum);
    // The poll starts after 80 ms. kAckHalf leaves answer bytes 6 and 7 for the little-endian sum:
    // bytes 34 12 give 0x1234.
    const int result = Polled(*this, p, kCheckSumWait, StatusCheck::kAckHalf);
    if (result == RETURN_SUCCESS) {
        sum = packet::GetLe16(p.answer + 6);
    }
    return result;
}

int ISP_Command::ReturnUserMode2() {
    ShortPacket p(kCodeUserMode);
    return packet::SendOnly(Link(), p.request, kShortSize, m_slot);
}

int ISP_Command::SetCodeOption2(const uint32_t words[2]) {
    // Part 0 is polled after 5 ms and part 1 after 50 ms. A refused part 0 returns before part 1
    // is sent.
    const int waits[2] = {kCommandWait, kLastOptionWait};
    for (int part = 0; part < 2; ++part) {
        ShortPacket p(kCodeSetOption, static_cast<uint8_t>(part));
        packet::PutLe32(p.request + 4, words[part]);
        const int result = Polled(*this, p, waits[part], StatusCheck::kAck);
        if (result != RETURN_SUCCESS) {
            return result;
        }
    }
    return RETURN_SUCCESS;
}

int ISP_Command::GetCodeOption2(uint32_t words[2]) {
    for (int part = 0; part < 2; ++part) {
        ShortPacket p(kCodeGetOption, static_cast<uint8_t>(part));
        const int result = Polled(*this, p, kCommandWait, StatusCheck::kNotBusy);
        if (result != RETURN_SUCCESS) {
            return result;
        }
        // words[0] is stored before part 1 is asked for, so a failing part 1 leaves words[0]
        // filled and words[1] unchanged.
        words[part] = packet::GetLe32(p.answer + kStatusOffset);
    }
    return RETURN_SUCCESS;
}

}  // namespace dorvel
