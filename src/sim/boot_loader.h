#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/chip_memory.h"
#include "sim/chip_model.h"

namespace dorvel::sim {

// What a report set to a unit was, as the unit saw it.
enum class ReportKind {
    kCommand,  // a request with the AA 55 header
    kPoll,     // the 0x2A status poll of the polled set
    kData,     // a raw program block
    kSwitch,   // the user-mode switch report
    kQuery,    // the check-device query, in user mode
    kIgnored,  // anything else; the transfer succeeds and nothing happens
};

struct ReceivedReport {
    ReportKind kind = ReportKind::kIgnored;
    uint8_t code = 0;            // byte 0
    uint8_t part = 0;            // byte 3
    bool accepted = true;        // false: the chip refused it and did nothing
    int flashOffset = -1;        // raw blocks: image offset written; -1 when none
    std::vector<uint8_t> bytes;  // payload of everything but raw blocks
};

// How an injected fault changes the answer to one command.
enum class AnswerFault { kNone, kBadHeader, kRefuse, kBusyForever };

inline constexpr uint8_t kAckByte = 0xFA;
inline constexpr uint8_t kBusyByte = 0xF0;
inline constexpr uint8_t kRefusalByte = 0xEE;  // status of a refused command: neither ACK nor BUSY

struct BootLoaderSettings {
    std::array<uint8_t, 4> version{};
    std::array<uint8_t, 2> extra{};  // extra version word bytes 0, 1 (32-bit)
    uint16_t securityWord = 0xFFFF;
    std::optional<std::array<uint8_t, 4>> password;  // unset: any password is accepted
    uint32_t checkData = 0;
    int busyPolls = 0;  // polled set: ISP_BUSY answers before each real answer
    int ackBusy = 0;    // polled set: answers without 0xFA before each block's acknowledge
};

// One chip's boot loader: the three command sets, the raw program blocks, the flash, the
// options and the security word. Not thread-safe; its unit serialises the calls.
class BootLoader {
public:
    enum class Event { kNone, kReturnUserMode };

    BootLoader(const ChipModel& model, const BootLoaderSettings& settings,
               std::vector<ReceivedReport>* log);

    ReportKind Classify(const uint8_t* payload, int length) const;
    Event OnSet(const uint8_t* payload, int length, AnswerFault fault);
    void OnGet(uint8_t* payload, int length);
    bool LastSetWasData() const { return m_lastSetWasData; }
    void Restart();  // a fresh start of the boot loader: no password given, no program pending

    const ChipModel& Model() const { return m_model; }
    ChipMemory& Memory() { return m_memory; }
    const ChipMemory& Memory() const { return m_memory; }
    std::vector<uint8_t> OptionBytes() const;
    void SetOptionBytes(const std::vector<uint8_t>& bytes);  // from byte 0, as many as given
    const BootLoaderSettings& Settings() const { return m_settings; }
    uint16_t SecurityWord() const { return m_settings.securityWord; }
    const std::vector<uint16_t>& SecurityWrites() const { return m_securityWrites; }

private:
    struct Request {
        const uint8_t* bytes;
        int length;
        uint8_t Code() const { return bytes[0]; }
        uint8_t Part() const { return bytes[3]; }
        uint16_t U16(int at) const;
    };
    struct Answer {
        std::array<uint8_t, 64> bytes{};
        int busyReads = 0;
        bool busyForever = false;
        bool badHeader = false;
        bool withChecksum = false;  // 64-byte set: bytes 20-21 carry the checksum when read
    };
    using Handler = bool (BootLoader::*)(const Request&);
    struct CommandEntry {
        uint8_t code;
        Handler handler;
    };

    static const CommandEntry* FindCommand(Dialect dialect, uint8_t code);
    bool IsPoll(const uint8_t* payload, int length) const;
    void Log(ReportKind kind, const Request& request, bool accepted, int flashOffset);
    void BeginAnswer(const Request& request);
    bool Ack();
    bool Refuse();
    void ApplyPollFault(AnswerFault fault);
    void OnData(const Request& request);
    void StartProgramming();

    bool CmdVersion(const Request& request);
    bool CmdVersionWide(const Request& request);
    bool CmdPassword(const Request& request);
    bool CmdAck(const Request& request);
    bool CmdEncryptionOrOptions(const Request& request);
    bool CmdErase(const Request& request);
    bool CmdProgram(const Request& request);
    bool CmdChecksum(const Request& request);
    bool CmdReturnUserMode(const Request& request);
    bool CmdSetCodeOption(const Request& request);
    bool CmdGetCodeOption(const Request& request);
    bool CmdEnterIsp(const Request& request);
    bool CmdEraseOptions(const Request& request);
    bool CmdSecurityWord(const Request& request);
    bool CmdCheckData(const Request& request);

    bool Unlocked() const;
    bool EraseArea(uint16_t start, int count);

    static const CommandEntry kShortCommands[];
    static const CommandEntry kPolledCommands[];
    static const CommandEntry kWideCommands[];

    ChipModel m_model;
    BootLoaderSettings m_settings;
    std::vector<ReceivedReport>* m_log;
    ChipMemory m_memory;
    std::array<uint8_t, 8> m_codeOptions{};
    std::vector<uint16_t> m_securityWrites;
    Answer m_answer;
    Event m_event = Event::kNone;
    bool m_passwordAccepted = false;
    bool m_ispEntered = false;
    bool m_programArmed = false;  // Enable Program accepted, its answer not yet read
    bool m_programming = false;   // every report set is a raw block
    int m_programOffset = 0;
    int m_programRemaining = 0;
    std::array<uint8_t, 4> m_programHeader{};
    bool m_lastSetWasData = false;
};

}  // namespace dorvel::sim
