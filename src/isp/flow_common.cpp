// The common sequence of the 8-byte report chips, in either command set.
#include "isp/flow_common.h"

#include "isp/flow_steps.h"
#include "isp/session_report.h"
#include "isp/session_texts.h"
#include "isp/session_util.h"

namespace dorvel {
namespace {

// The code options arrive as two 32-bit words, which unpack to these 8 bytes.
inline constexpr int kCodeOptionBytes = 8;
inline constexpr int kAckReads = 3;
inline constexpr uint8_t kAckByte = 0xFA;
// This index is into the 16-byte option block read by ReadOptionBlock; in the 8-byte code options
// the security bits are checked at byte 6 instead.
inline constexpr int kOptionSecurityByte = 14;

// codeOptionWordAddress is a word address, so doubling it gives the byte offset in the image; e.g.
// word 0x0FFC is byte 0x1FF8.
uint8_t* ImageOptions(const IspSession& session, const FamilyParams& family) {
    return session.m_image + 2 * family.codeOptionWordAddress;
}

// ReportResult logs a failure under getOptionStep, and bytes is filled only after a successful
// read.
bool ReadOptions(IspSession& session, const CommandSet8& commands,
                 uint8_t bytes[kCodeOptionBytes]) {
    uint32_t words[2] = {};
    if (!ReportResult(commands.getCodeOption(session.m_command, words), session,
                      commands.getOptionStep)) {
        return false;
    }
    WordsToBytes(words, 2, bytes);
    return true;
}

// The direct set logs a failed read and goes on without the question (there are no device bits
// to compare; the option step after programming reads the options again). The polled set stops.
bool CheckXtal(IspSession& session, const CommandSet8& commands, const FamilyParams& family) {
    uint8_t device[kCodeOptionBytes];
    if (!ReadOptions(session, commands, device)) {
        // On a failed read, the direct set (xtalReadStops false) returns true and the flow goes
        // on, while the polled set returns false.
        return !commands.xtalReadStops;
    }
    // ConfirmXtal compares the device's and the image's option bytes under family.xtalMask, and
    // its answer decides whether the flow continues.
    return ConfirmXtal(session, device, ImageOptions(session, family), family.xtalMask);
}

bool CheckSum(IspSession& session, const CommandSet8& commands, uint16_t& sum) {
    return ReportResult(commands.getCheckSum(session.m_command, sum), session,
                        commands.checkSumStep);
}

// A transport failure counts as a read without the acknowledge: the device may still be busy
// with the block, and three reads is all it gets either way.
bool BlockAcknowledged(IspSession& session) {
    // At most kAckReads reads, with no wait between them; a failed read counts as one attempt,
    // just like an answer whose byte 4 is not kAckByte.
    for (int attempt = 0; attempt < kAckReads; ++attempt) {
        uint8_t answer[8] = {};
        if (session.m_command.ReadReport8(answer) && answer[4] == kAckByte) {
            return true;
        }
    }
    // ProgramBlocks then returns false without logging, so the flow ends with no block-failure
    // message.
    return false;
}

bool Program(IspSession& session, const SessionParams& params, const FamilyParams& family,
             const CommandSet8& commands) {
    EnterStage(session, 1);
    // Blocks are sent only after Enable Program succeeds. For 512 blocks, the last block gives
    // progress (100 * 511) / 512 + 1 = 100.
    if (!ReportResult(commands.enableProgram(session.m_command, family.programBlocks), session,
                      commands.programStep) ||
        !ProgramBlocks(session, commands.programOffset, family.programBlocks, 8, kProgressSteps,
                       params.blockWait, commands.ackEachBlock ? BlockAcknowledged : nullptr)) {
        return false;
    }
    LogText(session, texts::kProgramOk);
    SetProgress(session, kProgressSteps);
    return true;
}

// A secured chip keeps its options. Options that read back different are logged and the flow
// goes on: the checksum verify that follows still decides the outcome.
bool UpdateCodeOptions(IspSession& session, const FamilyParams& family, const CommandSet8& commands,
                       OptionStep step) {
    uint8_t device[kCodeOptionBytes];
    // Unlike CheckXtal on the direct set, a failed read here ends the flow.
    if (!ReadOptions(session, commands, device)) {
        return false;
    }
    // Only the low 8 bits of the mask are used, and all of them must be set. With mask 0x30 and
    // byte 6 = 0x10, the chip counts as secured.
    const auto securityMask = static_cast<uint8_t>(family.securityMask & 0xFF);
    if ((device[6] & securityMask) != securityMask) {
        LogText(session, texts::kSecurityEnabled);
        // Returning true lets the checksum verify still run on a secured chip.
        return true;
    }
    uint8_t* image = ImageOptions(session, family);
    // The device bytes are copied into the session's image buffer itself, so they are what gets
    // written and what the read-back is compared with.
    if (step == OptionStep::kKeepWord) {
        image[0] = device[0];
        image[1] = device[1];
    }
    uint32_t imageWords[2];
    BytesToWords(image, 2, imageWords);
    uint8_t readBack[kCodeOptionBytes];
    // Either a failed write or a failed read-back ends the flow with false, logged by
    // ReportResult.
    if (!ReportResult(commands.setCodeOption(session.m_command, imageWords), session,
                      commands.setOptionStep) ||
        !ReadOptions(session, commands, readBack)) {
        return false;
    }
    // Only the first mismatch is logged; a mismatch still returns true.
    for (int i = 0; i < kCodeOptionBytes; ++i) {
        if (readBack[i] != image[i]) {
            LogText(session, texts::kUpdateCodeOptionFailed);
            break;
        }
    }
    return true;
}

}  // namespace

bool EraseAndBlankCheck(IspSession& session, const SessionParams& params,
                        const FamilyParams& family, const CommandSet8& commands) {
    const int started = commands.enableErase(session.m_command, family.eraseStart,
                                             static_cast<uint8_t>(family.eraseCount));
    if (!ReportResult(started, session, commands.eraseStep)) {
        return false;
    }
    // There is one erase step wait per progress step. After a stop, the wait ends early and the
    // next command fails.
    EraseWait(session, params.eraseStepWait, 1);
    if (!ReportResult(commands.getEraseResult(session.m_command), session, commands.eraseStep)) {
        return false;
    }
    LogText(session, texts::kChipEraseOk);
    uint16_t sum = 0;
    // The erased flash must sum to the family's blankChecksum.
    if (!CheckSum(session, commands, sum)) {
        return false;
    }
    if (sum != family.blankChecksum) {
        LogText(session, texts::kBlankCheckFailed);
        return false;
    }
    LogText(session, texts::kBlankCheckOk);
    return true;
}

bool VerifyByteSum(IspSession& session, const CommandSet8& commands, int byteSumCount, bool logOk) {
    uint16_t sum = 0;
    if (!CheckSum(session, commands, sum)) {
        return false;
    }
    // The byte sum is truncated to 16 bits; e.g. 0x12345 compares as 0x2345.
    if (sum != static_cast<uint16_t>(ByteSum(session.m_image, byteSumCount))) {
        LogText(session, texts::kDataVerifyFailed);
        return false;
    }
    if (logOk) {
        LogText(session, texts::kDataVerifyOk);
    }
    return true;
}

bool ReturnToUserMode(IspSession& session, const CommandSet8& commands) {
    // The command is sent before the branch, so both logging modes send it.
    const int result = commands.returnUserMode(session.m_command);
    // When returnStep is the kReturnLoggedAsReset sentinel, a failure is logged as the reset
    // message instead of through ReportResult.
    if (commands.returnStep != kReturnLoggedAsReset) {
        return ReportResult(result, session, commands.returnStep);
    }
    if (result != RETURN_SUCCESS) {
        LogText(session, texts::kResetFailed);
        return false;
    }
    return true;
}

bool ReadOptionBlock(IspSession& session, const FamilyParams& family,
                     uint8_t device[kOptionBlockBytes], bool& writable) {
    // Four words unpack to the 16 block bytes.
    uint32_t words[4] = {};
    if (!ReportResult(session.m_command.GetCodeOption4(words), session, kStepGetCodeOption)) {
        return false;
    }
    WordsToBytes(words, 4, device);
    const auto securityMask = static_cast<uint8_t>(family.securityMask & 0xFF);
    // Any one set mask bit makes the chip writable here, whereas UpdateCodeOptions needs all of
    // them. With mask 0x30 and 0x10, the chip is writable here but secured there.
    writable = (device[kOptionSecurityByte] & securityMask) != 0;
    LogText(session, writable ? texts::kSecurityDisabled : texts::kSecurityEnabled);
    return true;
}

bool EraseOptionPage(IspSession& session, uint16_t word, int eraseStepWait) {
    if (!ReportResult(session.m_command.EnableErase(word, 1), session, kStepEnableErase)) {
        return false;
    }
    // These are fixed busy waits with no progress update and no stop check.
    for (int i = 0; i < kOptionPageEraseWaits; ++i) {
        session.Link().BusyWait(eraseStepWait);
    }
    uint16_t sum = 0;
    if (!ReportResult(session.m_command.GetCheckSumAt(word, sum), session, kStepGetCheckSum)) {
        return false;
    }
    if (sum != kOptionPageBlankSum) {
        LogText(session, texts::kOptionBlankCheckFailed);
        return false;
    }
    LogText(session, texts::kOptionBlankCheckOk);
    return true;
}

bool VerifyOptionPage(IspSession& session, uint16_t word, uint32_t expected) {
    uint16_t sum = 0;
    if (!ReportResult(session.m_command.GetCheckSumAt(word, sum), session, kStepGetCheckSum)) {
        return false;
    }
    // Only the low 16 bits of expected are compared; e.g. 0x1FE00 compares as 0xFE00.
    if (sum != static_cast<uint16_t>(expected)) {
        LogText(session, texts::kOptionVerifyFailed);
        return false;
    }
    LogText(session, texts::kOptionVerifyOk);
    return true;
}

bool RunCommonFlow(IspSession& session, const SessionParams& params, const CommandSet8& commands,
                   const CommonFlowSteps& steps) {
    // BeginFlow logs nothing, so a missing image or password ends the flow silently.
    if (!BeginFlow(session, params, true)) {
        return false;
    }
    const FamilyParams& family = ActiveFamily(session);
    if (!ReportResult(commands.comparePassword(session.m_command, params.password), session,
                      commands.passwordStep)) {
        return false;
    }
    // The order is password, X'tal check, encryption, erase, program, options, verify, then return
    // to user mode. Any failure returns at once and leaves the later commands unsent.
    if (steps.xtalCheck && !CheckXtal(session, commands, family)) {
        return false;
    }
    if (steps.encryption && !ReportResult(commands.setEncryption(session.m_command), session,
                                          commands.encryptionStep)) {
        return false;
    }
    // Stage 0 is the erase stage.
    EnterStage(session, 0);
    if (!EraseAndBlankCheck(session, params, family, commands) ||
        !Program(session, params, family, commands)) {
        return false;
    }
    // The option step runs before the verify, so the checksum still decides the outcome after an
    // option read-back mismatch.
    if (steps.options != OptionStep::kNone &&
        !UpdateCodeOptions(session, family, commands, steps.options)) {
        return false;
    }
    // The chip is returned to user mode only after the checksum matches, and the verify logs its
    // own success line.
    return VerifyByteSum(session, commands, family.byteSumCount, true) &&
           ReturnToUserMode(session, commands);
}

}  // namespace dorvel
