#pragma once

// A behavioural boot loader for one chip row, small enough to read in one sitting: it keeps the
// flash in image addressing, answers the three command sets from that state, computes its
// checksums from what was programmed, and can be told to misbehave at one report. Every report
// is noted with the role the loader gave it, so that a test can aim a fault at "the answer to
// Get Check Sum" or "the last program block" of a clean run.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_backend.h"

namespace dorvel::test {

enum class Role {
    kSwitch,     // the user-mode switch report
    kCommand,    // a command request
    kAnswer,     // the answer to a command (for the polled set: the poll's final answer)
    kPoll,       // Enable Check Data request
    kBusy,       // a busy answer of the status poll
    kBlock,      // a raw program block
    kAck,        // a touch-panel block acknowledge read
    kPlainRead,  // the 32-bit family's checksum report
    kStray,      // anything the loader did not expect
};

struct ReportNote {
    bool isSet = true;
    Role role = Role::kStray;
    uint8_t code = 0;  // command code (answers and polls: the command they answer)
    uint8_t part = 0;
    uint16_t address = 0;  // Enable Program / Get Check Sum At / blocks: word address
};

enum class Fault {
    kNone,
    kFailSend,     // that set is refused
    kFailRead,     // that get is refused
    kBadHeader,    // that get's byte 3 is wrong
    kRefuse,       // that get's status bytes 4 to 7 are a refusal
    kBusyForever,  // every get from then on answers ISP_BUSY
    kUnplug,       // every report from then on is refused
};

class FakeLoader : public sim::SimDevice {
  public:
    // A loader for `row` whose version is the row's, variant 0 (32-bit rows: their byte 3), with
    // unwritten flash; `image` gives the bytes before the first programmed word (the chip's own).
    FakeLoader(int row, const uint8_t* image);

    bool OnSetFeature(const uint8_t* report, size_t length) override;
    bool OnGetFeature(uint8_t* report, size_t length) override;

    // Settings.
    uint8_t m_version[4] = {};
    uint8_t m_extra[4] = {};  // 32-bit: bytes 2, 3 are the security word
    uint32_t m_checkData = 0;
    std::optional<std::vector<uint8_t>> m_password;  // accepted password; any when unset
    int m_busyPolls = 0;                             // busy answers before each polled answer
    int m_ackMisses = 0;  // acknowledge reads without 0xFA after each block
    bool m_ignoreOptionWrites = false;
    std::optional<uint16_t> m_blankOverride;      // checksum reported right after the main erase
    std::optional<uint16_t> m_pageBlankOverride;  // the same after an option-page erase
    std::optional<uint16_t> m_pageSumOverride;    // Get Check Sum At on a written page
    uint16_t m_checksumSkew = 0;                  // added to the main checksum of a written chip
    int m_faultAt = 0;                            // 1-based report index; 0: none
    Fault m_fault = Fault::kNone;

    // The flash (image addressing, kSessionImageSize bytes) and the option area the chip reads
    // its option block from.
    std::vector<uint8_t> m_flash;
    size_t OptionBlockOffset() const;
    size_t OptionBlockSize() const;
    void SetOptions(const std::vector<uint8_t>& bytes);

    // Observations.
    std::vector<ReportNote> m_notes;
    std::vector<uint16_t> m_securityWrites;  // 32-bit: words written with Set Encryption (0x03)
    std::vector<std::vector<uint8_t>> m_switchReports;
    int m_userModeReturns = 0;
    int m_erases = 0;
    int m_pageErases = 0;
    int m_codeOptionErases = 0;  // 32-bit: Compare ISP Password (0x02)
    int Reports() const { return static_cast<int>(m_notes.size()); }

  private:
    struct Pending {
        bool valid = false;
        uint8_t answer[64] = {};
        ReportNote note;
    };

    void Command(const uint8_t* payload);
    void Command8(const uint8_t* request, uint8_t* answer);
    void Command64(const uint8_t* request, uint8_t* answer);
    void WriteBlock(const uint8_t* payload);
    uint16_t MainChecksum() const;
    uint16_t ChecksumAt(uint16_t word) const;
    void Erase(uint16_t start);
    int FamilyIndex() const;
    bool IsCommand(const uint8_t* payload) const;
    void SetAck(uint8_t* answer) const;
    bool ApplyFault(bool isSet);

    int m_row;
    int m_payloadSize;
    bool m_polled;
    bool m_blank = false;
    bool m_pageBlank = false;
    size_t m_writeAt = 0;
    int m_blocksLeft = 0;
    int m_acksLeft = -1;  // -1: no acknowledge expected
    int m_busyLeft = 0;
    bool m_pollArmed = false;
    bool m_unplugged = false;
    bool m_busyForever = false;
    Pending m_pending;
};

}  // namespace dorvel::test
