/*
 * Simulates one chip's boot loader for the host's ISP flows. OnSet classifies each report. A
 * command is looked up in its dialect's table, and its handler fills m_answer. A poll only adjusts
 * the pending answer. A raw block is written to ChipMemory while a program is pending. OnGet hands
 * out a copy of m_answer, showing busy reads first and adding the live checksum for the wide set.
 * CmdProgram arms programming, and reading its answer or the first block starts it; every set
 * after that is a block until the count runs out.
 */
#include "sim/boot_loader.h"

#include <algorithm>
#include <cstring>

namespace dorvel::sim {
namespace {

constexpr uint8_t kHeader1 = 0xAA;
constexpr uint8_t kHeader2 = 0x55;
constexpr uint8_t kPollCode = 0x2A;
constexpr uint8_t kEnterIspCode = 0x20;
constexpr uint8_t kPolledVersionCode = 0x21;
constexpr int kChecksumOffset = 20;  // 64-byte set: the plain report's checksum, low byte first

// Four bytes are needed because a request carries its code in byte 0 and its part in byte 3, with
// the two header bytes between them.
bool HasHeader(const uint8_t* payload, int length) {
    return length >= 4 && payload[1] == kHeader1 && payload[2] == kHeader2;
}

// The status fills all of bytes 4 to 7; OnGet uses this on a copy to show the busy byte.
void PutStatus(std::array<uint8_t, 64>& bytes, uint8_t status) {
    std::fill_n(bytes.begin() + 4, 4, status);
}

}  // namespace

// clang-format off
const BootLoader::CommandEntry BootLoader::kShortCommands[] = {
    {0x01, &BootLoader::CmdVersion},
    {0x02, &BootLoader::CmdPassword},
    {0x03, &BootLoader::CmdEncryptionOrOptions},
    {0x04, &BootLoader::CmdErase},
    {0x05, &BootLoader::CmdProgram},
    {0x06, &BootLoader::CmdChecksum},
    {0x07, &BootLoader::CmdReturnUserMode},
    {0x08, &BootLoader::CmdSetCodeOption},
    {0x09, &BootLoader::CmdGetCodeOption},
};

const BootLoader::CommandEntry BootLoader::kPolledCommands[] = {
    {0x20, &BootLoader::CmdEnterIsp},
    {0x21, &BootLoader::CmdVersion},
    {0x22, &BootLoader::CmdPassword},
    {0x23, &BootLoader::CmdAck},
    {0x24, &BootLoader::CmdErase},
    {0x25, &BootLoader::CmdProgram},
    {0x26, &BootLoader::CmdChecksum},
    {0x27, &BootLoader::CmdReturnUserMode},
    {0x28, &BootLoader::CmdSetCodeOption},
    {0x29, &BootLoader::CmdGetCodeOption},
};

// The wide set has no checksum command, so 0x06 is refused; instead each of its answers carries
// the checksum at kChecksumOffset when read.
const BootLoader::CommandEntry BootLoader::kWideCommands[] = {
    {0x01, &BootLoader::CmdVersionWide},
    {0x02, &BootLoader::CmdEraseOptions},
    {0x03, &BootLoader::CmdSecurityWord},
    {0x04, &BootLoader::CmdErase},
    {0x05, &BootLoader::CmdProgram},
    {0x07, &BootLoader::CmdReturnUserMode},
    {0x0B, &BootLoader::CmdCheckData},
};
// clang-format on

uint16_t BootLoader::Request::U16(int at) const {
    // Little-endian. A field reaching past the request reads as 0, so at 4 with length 5 gives 0
    // rather than half a value.
    if (at + 1 >= length) {
        return 0;
    }
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

BootLoader::BootLoader(const ChipModel& model, const BootLoaderSettings& settings,
                       std::vector<ReceivedReport>* log)
    : m_model(model), m_settings(settings), m_log(log), m_memory(model) {
    m_codeOptions.fill(0xFF);
}

// A code missing from the dialect's table gives null, which OnSet answers with a refusal.
const BootLoader::CommandEntry* BootLoader::FindCommand(Dialect dialect, uint8_t code) {
    auto find = [code](const auto& table) -> const CommandEntry* {
        for (const CommandEntry& entry : table) {
            if (entry.code == code) {
                return &entry;
            }
        }
        return nullptr;
    };
    switch (dialect) {
        case Dialect::kShort:
            return find(kShortCommands);
        case Dialect::kPolled:
            return find(kPolledCommands);
        case Dialect::kWide:
            return find(kWideCommands);
    }
    return nullptr;
}

bool BootLoader::IsPoll(const uint8_t* payload, int length) const {
    return m_model.dialect == Dialect::kPolled && HasHeader(payload, length) &&
           payload[0] == kPollCode;
}

// While a program is pending every report is a block: the loader cannot tell image bytes from a
// request. The polled set's status poll is the one exception before the first block, because the
// host must fetch the Enable Program answer through it.
ReportKind BootLoader::Classify(const uint8_t* payload, int length) const {
    if (m_programming) {
        return ReportKind::kData;
    }
    if (IsPoll(payload, length)) {
        return ReportKind::kPoll;
    }
    if (m_programArmed) {
        return ReportKind::kData;
    }
    return HasHeader(payload, length) ? ReportKind::kCommand : ReportKind::kIgnored;
}

BootLoader::Event BootLoader::OnSet(const uint8_t* payload, int length, AnswerFault fault) {
    const Request request{payload, length};
    const ReportKind kind = Classify(payload, length);
    // Cleared on each call, so kReturnUserMode is returned only for the report whose handler
    // raised it.
    m_event = Event::kNone;
    m_lastSetWasData = kind == ReportKind::kData;
    switch (kind) {
        case ReportKind::kData:
            OnData(request);
            return m_event;
        case ReportKind::kPoll:
            // A poll does not rebuild m_answer: the host reads the previous command's answer
            // through it, and a poll fault changes that answer for later reads too.
            ApplyPollFault(fault);
            Log(kind, request, true, -1);
            return m_event;
        case ReportKind::kCommand:
            break;
        default:
            Log(kind, request, true, -1);
            return m_event;
    }
    BeginAnswer(request);
    bool accepted = false;
    // A refuse or busy-forever fault keeps the command from running at all; a bad-header fault
    // still runs it and only garbles the answer on reading.
    if (fault == AnswerFault::kRefuse) {
        Refuse();
    } else if (fault == AnswerFault::kBusyForever) {
        m_answer.busyForever = true;
    } else {
        const CommandEntry* entry = FindCommand(m_model.dialect, request.Code());
        // In the polled set, only Enter ISP and the version query get through until Enter ISP is
        // accepted; every other known code is refused.
        const bool waitsForEntry = m_model.dialect == Dialect::kPolled && !m_ispEntered &&
                                   request.Code() != kEnterIspCode &&
                                   request.Code() != kPolledVersionCode;
        accepted = entry != nullptr && !waitsForEntry ? (this->*entry->handler)(request) : Refuse();
        m_answer.badHeader = fault == AnswerFault::kBadHeader;
    }
    Log(kind, request, accepted, -1);
    return m_event;
}

void BootLoader::ApplyPollFault(AnswerFault fault) {
    switch (fault) {
        case AnswerFault::kNone:
            break;
        case AnswerFault::kBadHeader:
            m_answer.badHeader = true;
            break;
        case AnswerFault::kRefuse:
            // Clearing the busy countdown makes the refusal visible on the very next read.
            m_answer.busyReads = 0;
            PutStatus(m_answer.bytes, kRefusalByte);
            break;
        case AnswerFault::kBusyForever:
            m_answer.busyForever = true;
            break;
    }
}

void BootLoader::OnGet(uint8_t* payload, int length) {
    std::array<uint8_t, 64> out = m_answer.bytes;
    // busyReads counts down once per read, so with 2 the host reads the busy byte twice and then
    // the real answer; m_answer itself keeps the real status throughout.
    if (m_answer.busyForever || m_answer.busyReads > 0) {
        PutStatus(out, kBusyByte);
        if (!m_answer.busyForever) {
            --m_answer.busyReads;
        }
    } else if (m_programArmed) {
        // Programming starts only once the Enable Program answer is actually delivered, not while
        // it still reads busy.
        StartProgramming();
    }
    if (m_answer.withChecksum) {
        // Summed at read time, so the checksum includes blocks written after the answer was
        // prepared.
        const uint16_t sum = m_memory.Checksum();
        out[kChecksumOffset] = static_cast<uint8_t>(sum & 0xFF);
        out[kChecksumOffset + 1] = static_cast<uint8_t>(sum >> 8);
    }
    if (m_answer.badHeader) {
        // Only the copy is changed: the low bit of byte 3 no longer echoes the request.
        out[3] ^= 0x01;
    }
    // At most 64 bytes are copied, and a negative length copies none.
    std::memcpy(payload, out.data(), static_cast<size_t>(std::clamp(length, 0, 64)));
}

// Flash, option bytes, the security word and the program offset and count stay as they are.
void BootLoader::Restart() {
    m_passwordAccepted = false;
    m_ispEntered = false;
    m_programArmed = false;
    m_programming = false;
    m_answer = Answer{};
    m_lastSetWasData = false;
}

void BootLoader::StartProgramming() {
    m_programArmed = false;
    // Clearing m_programArmed makes this run once per Enable Program, from whichever comes first:
    // the answer being read or the first block.
    m_programming = m_programRemaining > 0;
}

void BootLoader::OnData(const Request& request) {
    if (!m_programming) {
        StartProgramming();
    }
    // A short report writes only its own bytes, but the offset below still moves a whole block, so
    // the next block lands where the host expects it.
    const int size = std::min(request.length, m_model.blockSize);
    const bool written = m_memory.Write(m_programOffset, request.bytes, size);
    Log(ReportKind::kData, request, written, written ? m_programOffset : -1);
    m_programOffset += m_model.blockSize;
    // When the count reaches zero, the next set is classified afresh as a command, a poll or an
    // ignored report.
    m_programming = --m_programRemaining > 0;
    m_answer = Answer{};
    // Each block's answer echoes the Enable Program request's first four bytes with an ACK status;
    // in the polled set, ackBusy busy reads come first.
    std::copy(m_programHeader.begin(), m_programHeader.end(), m_answer.bytes.begin());
    PutStatus(m_answer.bytes, kAckByte);
    m_answer.busyReads = m_model.dialect == Dialect::kPolled ? m_settings.ackBusy : 0;
    m_answer.withChecksum = m_model.dialect == Dialect::kWide;
}

void BootLoader::Log(ReportKind kind, const Request& request, bool accepted, int flashOffset) {
    if (m_log == nullptr) {
        return;
    }
    ReceivedReport report;
    report.kind = kind;
    report.accepted = accepted;
    report.flashOffset = flashOffset;
    if (request.length >= 4) {
        report.code = request.Code();
        report.part = request.Part();
    }
    // Raw blocks are logged without their bytes, with only the offset written.
    if (kind != ReportKind::kData) {
        report.bytes.assign(request.bytes, request.bytes + request.length);
    }
    m_log->push_back(std::move(report));
}

void BootLoader::BeginAnswer(const Request& request) {
    m_answer = Answer{};
    // Commands reach here only after HasHeader, so the four echoed bytes exist.
    std::copy_n(request.bytes, 4, m_answer.bytes.begin());
    m_answer.busyReads = m_model.dialect == Dialect::kPolled ? m_settings.busyPolls : 0;
    m_answer.withChecksum = m_model.dialect == Dialect::kWide;
}

bool BootLoader::Ack() {
    PutStatus(m_answer.bytes, kAckByte);
    return true;
}

bool BootLoader::Refuse() {
    PutStatus(m_answer.bytes, kRefusalByte);
    return false;
}

bool BootLoader::Unlocked() const {
    // The wide set has no password command, so it never needs one.
    return m_model.dialect == Dialect::kWide || m_passwordAccepted;
}

std::vector<uint8_t> BootLoader::OptionBytes() const {
    switch (m_model.optionStore) {
        case OptionStore::kNone:
            return {};
        case OptionStore::kCodeOptions:
            return {m_codeOptions.begin(), m_codeOptions.end()};
        // The option page and the option block both live in flash at optionOffset.
        default: {
            const auto begin = m_memory.Bytes().begin() + m_model.optionOffset;
            return {begin, begin + m_model.optionSize};
        }
    }
}

void BootLoader::SetOptionBytes(const std::vector<uint8_t>& bytes) {
    // Bytes past optionSize are dropped; fewer than optionSize leave the rest as they were.
    const size_t count = std::min(bytes.size(), static_cast<size_t>(m_model.optionSize));
    if (m_model.optionStore == OptionStore::kCodeOptions) {
        std::copy_n(bytes.begin(), count, m_codeOptions.begin());
    } else if (m_model.optionStore != OptionStore::kNone) {
        m_memory.Write(m_model.optionOffset, bytes.data(), static_cast<int>(count));
    }
}

bool BootLoader::EraseArea(uint16_t start, int count) {
    // Only two erases are done. One is the family's exact main erase. The other is a single option
    // page, whose start times addressScale must equal the page offset: with scale 2 and page
    // offset 0x3E00, the start is 0x1F00.
    if (start == m_model.eraseStart && count == m_model.eraseCount) {
        m_memory.EraseMain();
        return true;
    }
    if (m_model.optionPageOffset >= 0 && start * m_model.addressScale == m_model.optionPageOffset &&
        count == 1) {
        m_memory.EraseRange(m_model.optionPageOffset, m_model.optionPageSize);
        return true;
    }
    return false;
}

// ---- Commands. Each fills m_answer (header already echoed) and says whether it was done. ----

bool BootLoader::CmdVersion(const Request&) {
    // The version goes in bytes 4 to 7 in place of a status.
    std::copy(m_settings.version.begin(), m_settings.version.end(), m_answer.bytes.begin() + 4);
    return true;
}

bool BootLoader::CmdVersionWide(const Request&) {
    Ack();
    // ACK goes in bytes 4 to 7, the version in 8 to 11, the extra bytes in 12 and 13, and the
    // security word in 14 and 15, low byte first.
    std::copy(m_settings.version.begin(), m_settings.version.end(), m_answer.bytes.begin() + 8);
    m_answer.bytes[12] = m_settings.extra[0];
    m_answer.bytes[13] = m_settings.extra[1];
    m_answer.bytes[14] = static_cast<uint8_t>(m_settings.securityWord & 0xFF);
    m_answer.bytes[15] = static_cast<uint8_t>(m_settings.securityWord >> 8);
    return true;
}

bool BootLoader::CmdPassword(const Request& request) {
    // An unset password accepts anything; a wrong one also withdraws an earlier acceptance.
    m_passwordAccepted =
        !m_settings.password ||
        std::equal(m_settings.password->begin(), m_settings.password->end(), request.bytes + 4);
    return m_passwordAccepted ? Ack() : Refuse();
}

bool BootLoader::CmdAck(const Request&) {
    return Ack();
}

// 0x03 sets up the data encryption on the 8-bit loaders; the 8051-type loader takes its 32
// option bytes with it instead.
bool BootLoader::CmdEncryptionOrOptions(const Request& request) {
    // Without an option block the command is acknowledged and nothing is stored.
    if (m_model.optionStore != OptionStore::kOptionBlock) {
        return Ack();
    }
    if (!Unlocked() || request.length < 4 + m_model.optionSize) {
        return Refuse();
    }
    SetOptionBytes({request.bytes + 4, request.bytes + 4 + m_model.optionSize});
    return Ack();
}

bool BootLoader::CmdErase(const Request& request) {
    const uint16_t start = request.U16(4);
    // The start is the word at bytes 4 to 5. The count is the word at 8 to 9 in the wide set and
    // the single byte 6 otherwise.
    const int count = m_model.dialect == Dialect::kWide ? request.U16(8) : request.bytes[6];
    return Unlocked() && EraseArea(start, count) ? Ack() : Refuse();
}

bool BootLoader::CmdProgram(const Request& request) {
    const bool wide = m_model.dialect == Dialect::kWide;
    // The wide set always programs from image offset 0. The others take a start address at bytes 4
    // to 5, scaled to bytes. With scale 2, address 8 and 4 blocks of 64 bytes, offset 16 must be
    // at least ownBytes, and 16 + 256 at most flashSize.
    const int offset = wide ? 0 : request.U16(4) * m_model.addressScale;
    const int blocks = wide ? request.U16(8) : request.U16(6);
    const bool fits =
        offset >= m_model.ownBytes && offset + blocks * m_model.blockSize <= m_model.flashSize;
    if (!Unlocked() || !fits) {
        return Refuse();
    }
    m_programOffset = offset;
    m_programRemaining = blocks;
    // A zero count is acknowledged but arms nothing.
    m_programArmed = blocks > 0;
    std::copy_n(request.bytes, 4, m_programHeader.begin());
    return Ack();
}

// Part 0 sums the verified span; part 1 sums from the given word to the end of its 256-word
// page, which is how the option pages are checked.
bool BootLoader::CmdChecksum(const Request& request) {
    uint16_t sum = 0;
    if (request.Part() == 0) {
        sum = m_memory.Checksum();
    } else if (request.Part() == 1) {
        const int address = request.U16(4);
        const int begin = address * m_model.addressScale;
        // OR with the page's last word index, plus one, gives the next page start. Address 0x1234
        // gives 0x1300, so with scale 2, bytes 0x2468 up to 0x2600 are summed.
        const int end = ((address | (kOptionPageWords - 1)) + 1) * m_model.addressScale;
        if (end > m_model.flashSize) {
            return Refuse();
        }
        sum = m_memory.ByteSum16(begin, end - begin);
    } else {
        return Refuse();
    }
    // Two ACK bytes, then the sum in bytes 6 and 7, low byte first.
    m_answer.bytes[4] = kAckByte;
    m_answer.bytes[5] = kAckByte;
    m_answer.bytes[6] = static_cast<uint8_t>(sum & 0xFF);
    m_answer.bytes[7] = static_cast<uint8_t>(sum >> 8);
    return true;
}

bool BootLoader::CmdReturnUserMode(const Request&) {
    // The program state is left alone; the returned event goes back to OnSet's caller.
    m_passwordAccepted = false;
    m_ispEntered = false;
    m_event = Event::kReturnUserMode;
    return Ack();
}

bool BootLoader::CmdSetCodeOption(const Request& request) {
    // Only the 8 code-option bytes are set this way, four per part, from request bytes 4 to 7.
    if (m_model.optionStore != OptionStore::kCodeOptions || request.Part() > 1 || !Unlocked()) {
        return Refuse();
    }
    std::copy_n(request.bytes + 4, 4, m_codeOptions.begin() + 4 * request.Part());
    return Ack();
}

bool BootLoader::CmdGetCodeOption(const Request& request) {
    // Each part starts four bytes further on, and at most 60 bytes fit after the header; part 2 of
    // a 32-byte block returns bytes 8 to 31.
    const int first = 4 * request.Part();
    if (m_model.optionStore == OptionStore::kNone || first >= m_model.optionSize) {
        return Refuse();
    }
    const std::vector<uint8_t> options = OptionBytes();
    const int count = std::min(m_model.optionSize - first, 60);
    std::copy_n(options.begin() + first, count, m_answer.bytes.begin() + 4);
    return true;
}

bool BootLoader::CmdEnterIsp(const Request&) {
    m_ispEntered = true;
    return Ack();
}

// The 32-bit family's code-option erase also clears the code security.
bool BootLoader::CmdEraseOptions(const Request&) {
    m_settings.securityWord = m_model.erasedSecurityWord;
    return Ack();
}

bool BootLoader::CmdSecurityWord(const Request& request) {
    m_settings.extra[0] = request.bytes[4];
    m_settings.extra[1] = request.bytes[5];
    // Bytes 4 and 5 set the extra version bytes and 6 to 7 the security word, low byte first. Each
    // write is kept in order for SecurityWrites.
    m_settings.securityWord = static_cast<uint16_t>(request.bytes[6] | (request.bytes[7] << 8));
    m_securityWrites.push_back(m_settings.securityWord);
    return Ack();
}

bool BootLoader::CmdCheckData(const Request&) {
    for (int i = 0; i < 4; ++i) {
        // Four bytes from byte 4, low byte first.
        m_answer.bytes[4 + i] = static_cast<uint8_t>(m_settings.checkData >> (8 * i));
    }
    return true;
}

}  // namespace dorvel::sim
