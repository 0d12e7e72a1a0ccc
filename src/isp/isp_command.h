#pragma once

#include <cstdint>
#include <string>

namespace dorvel {

class HidLink;

enum IspResult : int {
    RETURN_OUT_FAILED = 0,
    RETURN_IN_FAILED = 1,
    RETURN_HEADER_FAILED = 2,
    RETURN_ACK_FAILED = 4,
    RETURN_SUCCESS = 5,
};

inline constexpr uint32_t ISP_ACK = 0xFAFAFAFA;
inline constexpr uint32_t ISP_BUSY = 0xF0F0F0F0;
inline constexpr int kStatusPollLimit = 50;

// The boot loader's command set. Every report goes through the link given at construction or
// with m_link before the first command, to device slot m_slot (0 unless the front end chose
// another device). A command without a link is a fault of the program: it stops, saying so.
// Commands return a result code and never throw; outputs are written only on success (two-part
// getters store each word as soon as its part succeeds). Once the link's stop token is set, every
// command fails with RETURN_OUT_FAILED before it sends anything.
class ISP_Command {
public:
    ISP_Command() = default;
    explicit ISP_Command(HidLink& link) : m_link(&link) {}
    virtual ~ISP_Command() = default;

    // 8-byte set (fresh zero-filled buffers).
    [[nodiscard]] int GetFirmwareVersion(uint8_t version[4]);
    [[nodiscard]] int CompareIspPassword(const uint8_t password[4]);
    [[nodiscard]] int SetEncryptionAlgorithm();
    [[nodiscard]] int EnableErase(uint16_t start, uint8_t count);
    [[nodiscard]] int GetEraseResult();
    [[nodiscard]] int EnableProgram(uint16_t start, uint16_t blocks);
    [[nodiscard]] int GetCheckSum(uint16_t& sum);
    [[nodiscard]] int GetCheckSumAt(uint16_t address, uint16_t& sum);
    [[nodiscard]] int ReturnUserMode();
    [[nodiscard]] int SetCodeOption(const uint32_t words[2]);
    [[nodiscard]] int GetCodeOption(uint32_t words[2]);
    [[nodiscard]] int GetCodeOption4(uint32_t words[4]);

    // Polled 8-byte set. The getters (firmware version, code options) treat a poll that gave up
    // on ISP_BUSY as RETURN_ACK_FAILED rather than hand out the busy word as data.
    [[nodiscard]] int EnterIspMode();
    [[nodiscard]] int GetFirmwareVersion2(uint8_t version[4]);
    [[nodiscard]] int CompareIspPassword2(const uint8_t password[4]);
    [[nodiscard]] int SetEncryptionAlgorithm2();
    [[nodiscard]] int EnableErase2(uint16_t start, uint8_t count);
    [[nodiscard]] int GetEraseResult2();
    [[nodiscard]] int EnableProgram2(uint16_t blocks);
    [[nodiscard]] int GetCheckSum2(uint16_t& sum);
    [[nodiscard]] int ReturnUserMode2();
    [[nodiscard]] int SetCodeOption2(const uint32_t words[2]);
    [[nodiscard]] int GetCodeOption2(uint32_t words[2]);
    [[nodiscard]] int EnableCheckData(uint8_t answer[8]);

    // 64-byte set. Where the request is built in the object's buffer, unset bytes keep what the
    // previous such command left there: the boot loader receives them as they stand.
    [[nodiscard]] int GetFirmwareVersion64(uint8_t version[4], uint8_t extra[4]);
    [[nodiscard]] int CompareIspPassword64();
    [[nodiscard]] int SetEncryptionAlgorithm64(const uint8_t data[4]);
    [[nodiscard]] int SetEncryptionAlgorithm64x32(const uint8_t data[32]);
    [[nodiscard]] int EnableErase64(uint16_t start, uint16_t count);
    [[nodiscard]] int EnableProgram64(uint16_t blocks);
    [[nodiscard]] int GetCodeOption64(uint8_t data[32]);
    [[nodiscard]] int CheckData(uint8_t value[4]);

    // Raw image reports without a header.
    [[nodiscard]] bool ReadReport8(uint8_t data[8]);
    [[nodiscard]] bool WriteReport8(const uint8_t data[8]);
    [[nodiscard]] bool WriteReport64(const uint8_t data[64]);

    uint16_t m_pid = 0x7300;
    uint16_t m_vid = 0x2E7B;
    int32_t m_pollCount = 0;    // ISP_BUSY answers seen by the last status poll
    int32_t m_slot = 0;         // device slot every report goes to; a session sets it
    HidLink* m_link = nullptr;  // set before the first command

    HidLink& Link() const;

    const uint8_t* RequestBuffer() const { return m_request; }
    const uint8_t* AnswerBuffer() const { return m_answer; }

private:
    uint8_t m_request[64] = {};
    uint8_t m_answer[64] = {};
};

// Asks a product's user-mode firmware to restart into the boot loader.
[[nodiscard]] bool ReturnBootMode(HidLink& link, int chipIndex, const std::string& commandText,
                                  int slot);

}  // namespace dorvel
