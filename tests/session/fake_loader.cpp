/*
 * Simulates a boot loader for one row of the chip table, answering feature reports from the state
 * of its own copy of the flash. OnSetFeature sorts each set report into a command, a program block
 * or a switch report. A command's answer is built at once but held as pending until a get report
 * collects it, and polled rows must first arm it with a poll request. Blocks write at a position a
 * prior program command set, and checksums are recomputed from the flash with the loader's own
 * summing helpers. ApplyFault runs before each report is noted, so m_faultAt names a report by its
 * 1-based position in m_notes.
 */
#include "fake_loader.h"

#include <algorithm>
#include <cstring>

#include "isp/chip_table.h"
#include "isp/session_kind.h"
#include "isp/session_params.h"

namespace dorvel::test {
namespace {

constexpr uint8_t kAck = 0xFA;
constexpr uint8_t kBusy = 0xF0;
constexpr uint8_t kRefusal = 0xEE;
// Fills the whole flash at construction, so every byte that the image copy, the option block or a
// write does not reach reads as this value.
constexpr uint8_t kOldFirmware = 0x3C;
// Size of the area a page erase fills and the span ChecksumAt sums up to.
constexpr int kPageBytes = 512;

// The sums are the loader's own, written independently of the host's.
uint32_t SumBytes(const uint8_t* data, size_t count) {
    // Sums in 32 bits and wraps modulo 2^32; callers truncate the result to 16 bits. For example,
    // bytes {0xFF, 0x01} sum to 0x0100.
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        sum += data[i];
    }
    return sum;
}

// Adds little-endian 16-bit words, and a trailing odd byte is skipped by the i + 1 < count test.
// For example, {0x34, 0x12, 0x01, 0x00} gives 0x1234 + 0x0001 = 0x1235, and the result keeps only
// the low 16 bits.
uint16_t SumWords(const uint8_t* data, size_t count) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < count; i += 2) {
        sum += static_cast<uint32_t>(data[i]) + 256u * data[i + 1];
    }
    return static_cast<uint16_t>(sum);
}

// Reads a little-endian word, so {0x00, 0x02} gives 0x0200.
uint16_t Le16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

// Writes the same value into all four status bytes 4 to 7, so the answer needs at least 8 bytes.
void Status(uint8_t* answer, uint8_t value) {
    std::memset(answer + 4, value, 4);
}

bool Is32Bit(int row) {
    return g_targetChips[row].familyType == kFamily32Bit;
}
bool Is8051(int row) {
    return g_targetChips[row].familyType == kFamily8051;
}

bool Polled(int row) {
    return SessionKindTraitsOf(g_targetChips[row].sessionKind)->dialect == CommandDialect::kPolled;
}

// Number of leading image bytes the constructor copies into flash and the main erase leaves alone:
// 8 on polled rows, 16 on other rows with 8-byte reports, and 0 otherwise.
size_t ProgramOffset(int row) {
    if (Polled(row)) {
        return 8;
    }
    return g_targetChips[row].reportSize == 8 ? 16 : 0;
}

}  // namespace

// m_version bytes 2 and 3 stay zero on non-32-bit rows, which makes variant 0.
FakeLoader::FakeLoader(int row, const uint8_t* image)
    : m_flash(kSessionImageSize, kOldFirmware),
      m_row(row),
      m_payloadSize(g_targetChips[row].reportSize),
      m_polled(Polled(row)) {
    const TargetChip& chip = g_targetChips[row];
    m_version[0] = chip.versionId[0];
    m_version[1] = chip.versionId[1];
    if (Is32Bit(row)) {
        // A 32-bit chip reports the row's own version bytes (KR32M31, KR32M51 and KR32M71 share
        // everything else).
        m_version[2] = chip.versionByte2;
        m_version[3] = chip.versionByte3;
        m_extra[2] = 0xFF;
        m_extra[3] = 0xFF;
    }
    // The leading bytes come from the image, and the rest stays kOldFirmware until the options or
    // a write reach it.
    std::copy(image, image + ProgramOffset(row), m_flash.begin());
    // The chip's options start as the image's, with the security bits open.
    std::vector<uint8_t> options(image + OptionBlockOffset(),
                                 image + OptionBlockOffset() + OptionBlockSize());
    // FamilyIndex reads m_version, so the version bytes must be filled in before this line.
    const FamilyParams& family = g_familyParams[FamilyIndex()];
    const auto mask = static_cast<uint8_t>(family.securityMask & 0xFF);
    // The security mask is ORed into byte 6 of an 8-byte block or byte 14 of a 16-byte block, and
    // a 32-byte block is cleared. A 32-bit row has size 0, so the vector is empty and SetOptions
    // writes nothing.
    if (OptionBlockSize() == 8) {
        options[6] = static_cast<uint8_t>(options[6] | mask);
    } else if (OptionBlockSize() == 16) {
        options[14] = static_cast<uint8_t>(options[14] | mask);
    } else if (OptionBlockSize() == 32) {
        std::fill(options.begin(), options.end(), 0x00);
    }
    SetOptions(options);
}

// Adds the variant to the row's base family: version byte 2 on 32-bit rows, byte 3 on the others.
// The result is clamped to the last record, so a variant of 0xFF still names a valid family
// record.
int FakeLoader::FamilyIndex() const {
    const TargetChip& chip = g_targetChips[m_row];
    const int variant = Is32Bit(m_row) ? m_version[2] : m_version[3];
    return std::min(chip.baseFamily + variant, kFamilyParamsCount - 1);
}

// The listed rows have fixed offsets and 32-bit rows use 0. Other rows double the family's word
// address to get a byte offset, so word 0x0FF8 becomes 0x1FF0.
size_t FakeLoader::OptionBlockOffset() const {
    switch (m_row) {
        case 8:
        case 15:
        case 19:
            return 0x1FF0;
        case 12:
            return 0x7FF0;
        case 16:
            return 0x3FE0;
        default:
            return Is32Bit(m_row) ? 0 : 2 * g_familyParams[FamilyIndex()].codeOptionWordAddress;
    }
}

// A size of 0 on 32-bit rows makes both option-part bounds checks in Command8 fail, so those
// commands neither write nor read options there.
size_t FakeLoader::OptionBlockSize() const {
    switch (m_row) {
        case 8:
        case 15:
        case 19:
        case 12:
            return 16;
        case 16:
            return 32;
        default:
            return Is32Bit(m_row) ? 0 : 8;
    }
}

void FakeLoader::SetOptions(const std::vector<uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), m_flash.begin() + static_cast<long>(OptionBlockOffset()));
}

// A nonzero byte 0 is needed as well as the two header bytes, so a zeroed payload never counts as
// a command.
bool FakeLoader::IsCommand(const uint8_t* payload) const {
    return payload[1] == 0xAA && payload[2] == 0x55 && payload[0] != 0x00;
}

void FakeLoader::SetAck(uint8_t* answer) const {
    Status(answer, kAck);
}

bool FakeLoader::ApplyFault(bool isSet) {
    // Reports() counts notes already pushed, so this is the 1-based index the current report will
    // get. Callers must call this before pushing their note. An m_faultAt of 0 never matches.
    const int index = Reports() + 1;
    // Unplug and busy-forever latch at their index and last for every later report. Unplug also
    // refuses the report that triggers it.
    if (m_faultAt == index && m_fault == Fault::kUnplug) {
        m_unplugged = true;
    }
    if (m_faultAt == index && m_fault == Fault::kBusyForever) {
        m_busyForever = true;
    }
    if (m_unplugged) {
        return false;
    }
    if (m_faultAt != index) {
        return true;
    }
    // kFailSend refuses only a set and kFailRead only a get. kBadHeader and kRefuse pass here and
    // are applied by OnGetFeature to the answer.
    if (isSet) {
        return m_fault != Fault::kFailSend;
    }
    if (m_fault == Fault::kFailRead) {
        return false;
    }
    return true;
}

bool FakeLoader::OnSetFeature(const uint8_t* report, size_t length) {
    // The report must be the payload plus one leading report-ID byte. A wrong length or a faulted
    // report is noted as stray and refused.
    if (length != static_cast<size_t>(m_payloadSize) + 1 || !ApplyFault(true)) {
        m_notes.push_back({true, Role::kStray});
        return false;
    }
    const uint8_t* payload = report + 1;
    // Any set ends the acknowledge phase that a polled block started.
    m_acksLeft = -1;
    // While blocks remain, any payload that is not a command is taken as the next program block.
    if (m_blocksLeft > 0 && !IsCommand(payload)) {
        WriteBlock(payload);
        return true;
    }
    if (IsCommand(payload)) {
        // The polled poll request 0x2A is the one command that leaves a program run's block count
        // standing.
        if (!(m_polled && payload[0] == 0x2A)) {
            m_blocksLeft = 0;  // a command ends a program run that the host broke off
        }
        Command(payload);
        return true;
    }
    // A payload that is neither a block nor a command is kept verbatim as a switch report.
    m_notes.push_back({true, Role::kSwitch});
    m_switchReports.emplace_back(payload, payload + m_payloadSize);
    return true;
}

bool FakeLoader::OnGetFeature(uint8_t* report, size_t length) {
    // This is taken before ApplyFault and before the note is pushed, so it names this get's own
    // index for the header and refusal faults below.
    const int index = Reports() + 1;
    if (length != static_cast<size_t>(m_payloadSize) + 1 || !ApplyFault(false)) {
        m_notes.push_back({false, Role::kStray});
        return false;
    }
    uint8_t answer[64] = {};
    ReportNote note{false, Role::kStray};
    // The branches are tried in order: the acknowledge phase, busy polls, the pending answer, then
    // the 32-bit plain read. If none applies, a zeroed stray answer is returned.
    if (m_acksLeft >= 0) {
        // Once the block is done, every read says so until the next block.
        note.role = Role::kAck;
        // With m_ackMisses at 2, reads one and two return zeros and read three and later ones
        // carry kAck.
        if (m_acksLeft > 0) {
            --m_acksLeft;
        } else {
            answer[4] = kAck;
        }
    } else if (m_polled && m_pollArmed && m_busyLeft > 0) {
        --m_busyLeft;
        std::memcpy(answer, m_pending.answer, 4);
        Status(answer, kBusy);
        note = m_pending.note;
        note.role = Role::kBusy;
    } else if (m_pending.valid && (!m_polled || m_pollArmed)) {
        std::memcpy(answer, m_pending.answer, sizeof answer);
        note = m_pending.note;
        note.role = Role::kAnswer;
        m_pending.valid = false;
        m_pollArmed = false;
    } else if (Is32Bit(m_row)) {
        // With nothing pending, a 32-bit row reports its main checksum little-endian in bytes 20
        // and 21.
        const uint16_t sum = MainChecksum();
        answer[20] = static_cast<uint8_t>(sum & 0xFF);
        answer[21] = static_cast<uint8_t>(sum >> 8);
        note.role = Role::kPlainRead;
    }
    note.isSet = false;
    // Faults are applied after the answer is built. Busy-forever takes precedence over a header or
    // refusal fault on the same index, and kBadHeader flips the top bit of byte 3.
    if (m_busyForever) {
        Status(answer, kBusy);
    } else if (m_faultAt == index && m_fault == Fault::kBadHeader) {
        answer[3] ^= 0x80;
    } else if (m_faultAt == index && m_fault == Fault::kRefuse) {
        Status(answer, kRefusal);
    }
    // The override replaces only the sum in the answer to code 0x06 part 1, and only while the
    // last page erase has not been followed by a blank page.
    if (m_pageSumOverride && note.role == Role::kAnswer && note.code == 0x06 && note.part == 1 &&
        !m_pageBlank) {
        answer[6] = static_cast<uint8_t>(*m_pageSumOverride & 0xFF);
        answer[7] = static_cast<uint8_t>(*m_pageSumOverride >> 8);
    }
    m_notes.push_back(note);
    // Only the payload size's bytes of the answer are copied, after the report-ID byte.
    std::memcpy(report + 1, answer, static_cast<size_t>(m_payloadSize));
    return true;
}

void FakeLoader::WriteBlock(const uint8_t* payload) {
    ReportNote note{true, Role::kBlock};
    // The note records the word address, which is half the byte position.
    note.address = static_cast<uint16_t>(m_writeAt / 2);
    m_notes.push_back(note);
    const auto size = static_cast<size_t>(m_payloadSize);
    // A block that would run past the flash is not stored, but the position and the count still
    // advance.
    if (m_writeAt + size <= m_flash.size()) {
        std::memcpy(m_flash.data() + m_writeAt, payload, size);
    }
    m_writeAt += size;
    --m_blocksLeft;
    // A write clears both blank flags, so later checksums are summed from the flash.
    m_blank = false;
    m_pageBlank = false;
    if (m_polled) {
        m_acksLeft = m_ackMisses;
    }
}

// The note takes byte 0 as the code and byte 3 as the part.
void FakeLoader::Command(const uint8_t* payload) {
    ReportNote note{true, Role::kCommand, payload[0], payload[3]};
    // For a poll, the note copies the pending command's note, so the poll is found by the code it
    // polls, and each poll restarts the busy countdown.
    if (m_polled && payload[0] == 0x2A) {
        note = m_pending.note;
        note.isSet = true;
        note.role = Role::kPoll;
        m_notes.push_back(note);
        m_pollArmed = true;
        m_busyLeft = m_busyPolls;
        return;
    }
    // On 32-bit rows every code except 0x07 goes to Command64. On 8051 rows only 0x03 and 0x09 do,
    // and every other code goes to Command8.
    const bool wide = Is32Bit(m_row) ? payload[0] != 0x07
                                     : Is8051(m_row) && (payload[0] == 0x03 || payload[0] == 0x09);
    m_pending = Pending{};
    // Every answer starts as an echo of the request's four header bytes.
    std::memcpy(m_pending.answer, payload, 4);
    m_pending.valid = true;
    if (wide) {
        Command64(payload, m_pending.answer);
    } else {
        Command8(payload, m_pending.answer);
    }
    if (payload[0] == 0x05 || payload[0] == 0x06 || payload[0] == 0x25) {
        note.address = Le16(payload + 4);
    }
    // The stored note is marked as a get, so the note pushed when the answer is read shows the
    // command it answers.
    m_pending.note = note;
    m_pending.note.isSet = false;
    m_notes.push_back(note);
}

void FakeLoader::Command8(const uint8_t* request, uint8_t* answer) {
    // Polled codes are offset by 0x20, so 0x25 is handled as op 5.
    const int op = m_polled ? request[0] - 0x20 : request[0];
    const int part = request[3];
    switch (op) {
        case 0:  // Enter ISP Mode
            SetAck(answer);
            break;
        case 1:
            std::memcpy(answer + 4, m_version, 4);
            break;
        case 2: {
            const bool accepted =
                !m_password || std::equal(m_password->begin(), m_password->end(), request + 4);
            Status(answer, accepted ? kAck : kRefusal);
            break;
        }
        case 3:
            SetAck(answer);
            break;
        case 4:
            Erase(Le16(request + 4));
            answer[3] = 0;
            SetAck(answer);
            break;
        case 5:
            // A word address of 0x0100 and a count of 4 start the writes at byte 0x200 for four
            // blocks.
            m_writeAt = 2u * Le16(request + 4);
            m_blocksLeft = Le16(request + 6);
            SetAck(answer);
            break;
        case 6: {
            // Part 0 asks for the main checksum, and any other part asks for the sum of the page
            // at the word in bytes 4 and 5.
            const uint16_t sum = part == 0 ? MainChecksum() : ChecksumAt(Le16(request + 4));
            answer[4] = kAck;
            answer[5] = kAck;
            answer[6] = static_cast<uint8_t>(sum & 0xFF);
            answer[7] = static_cast<uint8_t>(sum >> 8);
            break;
        }
        case 7:
            // Returning to user mode leaves nothing pending, so the next read gets no answer to
            // this command.
            ++m_userModeReturns;
            m_pending.valid = false;
            break;
        case 8:
            // Each part holds 4 bytes at 4 * part. With an 8-byte block, parts 0 and 1 fit, while
            // part 2 needs 12 bytes and is dropped. The request is still acknowledged.
            if (!m_ignoreOptionWrites && 4u * part + 4 <= OptionBlockSize()) {
                std::memcpy(m_flash.data() + OptionBlockOffset() + 4 * part, request + 4, 4);
            }
            SetAck(answer);
            break;
        case 9:
            // A part outside the block leaves the answer as the echo with zeroed status bytes.
            if (4u * part + 4 <= OptionBlockSize()) {
                std::memcpy(answer + 4, m_flash.data() + OptionBlockOffset() + 4 * part, 4);
            }
            break;
        default:
            Status(answer, kRefusal);
            break;
    }
}

void FakeLoader::Command64(const uint8_t* request, uint8_t* answer) {
    switch (request[0]) {
        case 0x01:
            // The version goes into bytes 8 to 11 and m_extra into bytes 12 to 15, so a security
            // word set with 0x03 shows up in later version reads.
            std::memcpy(answer + 8, m_version, 4);
            std::memcpy(answer + 12, m_extra, 4);
            break;
        case 0x02:
            ++m_codeOptionErases;
            m_pending.valid = false;
            break;
        case 0x03:
            if (Is8051(m_row)) {
                if (!m_ignoreOptionWrites) {
                    std::memcpy(m_flash.data() + OptionBlockOffset(), request + 4, 32);
                }
            } else {
                // Outside 8051 rows, bytes 6 and 7 are recorded as the security word and also
                // copied into m_extra.
                m_securityWrites.push_back(Le16(request + 6));
                m_extra[2] = request[6];
                m_extra[3] = request[7];
            }
            m_pending.valid = false;
            break;
        case 0x04:
            Erase(Le16(request + 4));
            m_pending.valid = false;
            break;
        case 0x05:
            m_writeAt = 0;
            // The wide program command always starts at byte 0 and takes its block count from
            // bytes 8 and 9.
            m_blocksLeft = Le16(request + 8);
            SetAck(answer);
            break;
        case 0x09:
            std::memcpy(answer + 4, m_flash.data() + OptionBlockOffset(), 32);
            break;
        case 0x0B:
            // The check data goes out little-endian in bytes 4 to 7.
            for (int i = 0; i < 4; ++i) {
                answer[4 + i] = static_cast<uint8_t>(m_checkData >> (8 * i));
            }
            break;
        default:
            Status(answer, kRefusal);
            break;
    }
}

void FakeLoader::Erase(uint16_t start) {
    // A nonzero start is a page erase of kPageBytes at byte 2 * start, so start 0x0100 clears
    // bytes 0x200 to 0x3FF.
    if (start != 0) {
        std::fill_n(m_flash.begin() + 2 * start, kPageBytes, 0xFF);
        m_pageBlank = true;
        ++m_pageErases;
        return;
    }
    const FamilyParams& family = g_familyParams[FamilyIndex()];
    // The main erase clears the same span MainChecksum sums, keeping the leading ProgramOffset
    // bytes.
    const size_t end =
        static_cast<size_t>(Is32Bit(m_row) ? family.wordSumSpan : family.byteSumCount);
    std::fill(m_flash.begin() + static_cast<long>(ProgramOffset(m_row)),
              m_flash.begin() + static_cast<long>(end), 0xFF);
    m_blank = true;
    ++m_erases;
}

uint16_t FakeLoader::MainChecksum() const {
    const FamilyParams& family = g_familyParams[FamilyIndex()];
    // Until a block is written after a main erase, the override or the family's blank checksum is
    // reported in place of a sum.
    if (m_blank) {
        return m_blankOverride.value_or(family.blankChecksum);
    }
    const uint32_t sum = Is32Bit(m_row)
                             ? SumWords(m_flash.data(), static_cast<size_t>(family.wordSumSpan))
                             : SumBytes(m_flash.data(), static_cast<size_t>(family.byteSumCount));
    // The skew is added before truncation, so a sum of 0xFFFF with a skew of 1 reports 0x0000.
    return static_cast<uint16_t>(sum + m_checksumSkew);
}

uint16_t FakeLoader::ChecksumAt(uint16_t word) const {
    if (m_pageBlank) {
        return m_pageBlankOverride.value_or(0xFE00);
    }
    const size_t from = 2u * word;
    // The sum runs from the word's byte to the end of its page. Word 0x0110 starts at byte 0x220,
    // the page ends at 0x400, and 0x1E0 bytes are summed.
    const size_t pageEnd = (from / kPageBytes + 1) * kPageBytes;
    return static_cast<uint16_t>(SumBytes(m_flash.data() + from, pageEnd - from));
}

}  // namespace dorvel::test
