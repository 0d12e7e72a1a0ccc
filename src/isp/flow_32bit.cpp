// The 32-bit family: 64-byte data reports, checksums in a plain 64-byte report, and the security
// word written at the point each chip needs it.
#include "hid/hid_link.h"
#include "isp/flow_common.h"
#include "isp/flow_steps.h"
#include "isp/flows.h"
#include "isp/isp_command_packet.h"
#include "isp/session_report.h"
#include "isp/session_security.h"
#include "isp/session_texts.h"
#include "isp/session_util.h"

namespace dorvel {
namespace {

inline constexpr int kReportBytes = 64;
// Bytes 20 and 21: 0x34 at byte 20 and 0x12 at byte 21 read as 0x1234.
inline constexpr int kChecksumOffset = 20;  // low byte first
// Used only by chips that skip erasing, as a pause between enabling programming and sending the
// first block.
inline constexpr int kNoEraseSettleMs = 20;

// The chip's checksum as its plain report gives it. False when the read failed, which the callers
// treat as a mismatch: without an answer nothing has been checked.
bool ReadReportedChecksum(IspSession& session, uint16_t& sum) {
    uint8_t report[kReportBytes] = {};
    if (!packet::Read(session.Link(), report, kReportBytes, session.m_command.m_slot)) {
        return false;
    }
    sum = static_cast<uint16_t>(report[kChecksumOffset] | (report[kChecksumOffset + 1] << 8));
    return true;
}

// Sends the word that Program32Bit stored in m_extraVersion, so it must run after
// SetExtraSecurityWord. Its result is logged under the set-encryption-algorithm step.
bool WriteSecurityWord(IspSession& session) {
    return ReportResult(session.m_command.SetEncryptionAlgorithm64(session.m_extraVersion), session,
                        kStepSetEncryptionAlgorithm);
}

bool EraseAndBlankCheck(IspSession& session, const SessionParams& params,
                        const FamilyParams& family, const Chip32Traits& traits) {
    // The password check is the first command of the erase path; stage 0 begins only once it
    // passes.
    if (!ReportResult(session.m_command.CompareIspPassword64(), session, kStepCompareIspPassword)) {
        return false;
    }
    EnterStage(session, 0);
    // Chips whose traits ask for it get the security word between the password check and the
    // erase.
    if (traits.securityBeforeErase && !WriteSecurityWord(session)) {
        return false;
    }
    if (!ReportResult(session.m_command.EnableErase64(family.eraseStart, family.eraseCount),
                      session, kStepEnableErase)) {
        return false;
    }
    // Waits before the checksum is asked for. The step wait comes from the chip's timing record,
    // and the repeat count from its active family record.
    EraseWait(session, params.eraseStepWait, family.eraseWaitRepeat);
    uint16_t sum = 0;
    // A failed read and a wrong sum share one log line. The blank value differs per record: for
    // example, 0x8000 for record 12 and 0xC000 for record 13.
    if (!ReadReportedChecksum(session, sum) || sum != family.blankChecksum) {
        LogText(session, texts::kBlankCheckFailed);
        return false;
    }
    LogText(session, texts::kBlankCheckOk);
    return true;
}

bool Program(IspSession& session, const SessionParams& params, const FamilyParams& family,
             const Chip32Traits& traits) {
    EnterStage(session, 1);
    if (!ReportResult(session.m_command.EnableProgram64(family.programBlocks), session,
                      kStepEnableProgram)) {
        return false;
    }
    // Chips that erased have already waited in EraseWait; only the others get the fixed 20 ms
    // pause here.
    if (!traits.erases) {
        session.Link().BusyWait(kNoEraseSettleMs);
    }
    // Sends programBlocks reports of 64 bytes from image offset 0. Record 12's 1024 blocks, for
    // example, cover 65536 bytes, the same as its word-sum span of 0x10000.
    if (!ProgramBlocks(session, 0, family.programBlocks, kReportBytes, kProgressSteps,
                       params.blockWait)) {
        return false;
    }
    LogText(session, texts::kProgramOk);
    SetProgress(session, kProgressSteps);
    return true;
}

bool Verify(IspSession& session, const FamilyParams& family) {
    uint16_t sum = 0;
    // Compares the chip's sum with a word sum over wordSumSpan of the session's image. A failed
    // read counts as a mismatch.
    if (!ReadReportedChecksum(session, sum) ||
        sum != WordSum(session.m_image, family.wordSumSpan)) {
        LogText(session, texts::kDataVerifyFailed);
        return false;
    }
    LogText(session, texts::kDataVerifyOk);
    return true;
}

}  // namespace

bool Program32Bit(IspSession& session, const SessionParams& params) {
    if (!BeginFlow(session, params, false)) {
        return false;
    }
    const FamilyParams& family = ActiveFamily(session);
    const Chip32Traits& traits = Chip32TraitsOf(params.chipRow);
    // Stored before any step that may send it, because WriteSecurityWord can run either before the
    // erase or after verification.
    SetExtraSecurityWord(session.m_extraVersion,
                         SecurityWord(params.chipRow, params.codeSecurityLevel));
    // Chips without an erase go straight to programming, so this flow gives them no password check
    // and no blank check.
    if (traits.erases && !EraseAndBlankCheck(session, params, family, traits)) {
        return false;
    }
    if (!Program(session, params, family, traits) || !Verify(session, family)) {
        return false;
    }
    // For example, securityAfterVerify and keepsUnchangedLevel both true with no m_securityChange
    // writes nothing. With keepsUnchangedLevel false, the word is always written after
    // verification.
    const bool writeAfter =
        traits.securityAfterVerify && (!traits.keepsUnchangedLevel || session.m_securityChange);
    if (writeAfter && !WriteSecurityWord(session)) {
        return false;
    }
    return ReturnToUserMode(session, kDirectCommands);
}

}  // namespace dorvel
