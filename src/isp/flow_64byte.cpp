// KR8M864B (8-bit, 64-byte data reports) and KR8M879 (8051-type): the direct 8-byte commands,
// zero-padded by the transport, with 64-byte data reports.
#include <cstring>

#include "isp/flow_common.h"
#include "isp/flow_steps.h"
#include "isp/flows.h"
#include "isp/session_report.h"
#include "isp/session_texts.h"
#include "isp/session_util.h"

namespace dorvel {
namespace {

inline constexpr int kReportBytes = 64;

// KR8M864B option page: words 0x3F00 to 0x3FFF, its option block in the last 16 bytes.
inline constexpr uint16_t kOptionPageWord = 0x3F00;
inline constexpr int kOptionPageOffset = 0x7E00;
inline constexpr int kOptionPageBytes = 512;
inline constexpr int kOptionPageReports = kOptionPageBytes / kReportBytes;
inline constexpr int kOptionBlockOffset = 0x7FF0;

// KR8M879 option block.
inline constexpr int k8051OptionOffset = 0x3FE0;
inline constexpr int k8051OptionBytes = 32;
inline constexpr int k8051SettleMs = 3300;  // after switching option bit 0 from 0 to 1

// The device's option bytes go into the image's option block, except what the image decides:
// the two low bits of byte 11 and bytes 14 and 15.
void MergeDeviceOptions(uint8_t* image, const uint8_t device[kOptionBlockBytes]) {
    uint8_t* block = image + kOptionBlockOffset;
    std::memcpy(block, device, 11);
    block[11] = static_cast<uint8_t>((block[11] & 0xFC) | (device[11] & 0x03));
    block[12] = device[12];
    block[13] = device[13];
}

// A report that is not sent goes straight to the page checksum, which then decides.
bool WriteOptionPage(IspSession& session, const SessionParams& params) {
    if (!ReportResult(session.m_command.EnableProgram(kOptionPageWord, kOptionPageReports), session,
                      kStepEnableProgram)) {
        return false;
    }
    for (int i = 0; i < kOptionPageReports; ++i) {
        NoteImageSent(session, kOptionPageOffset + kReportBytes * i, kReportBytes);
        if (!session.m_command.WriteReport64(session.m_image + kOptionPageOffset +
                                             kReportBytes * i)) {
            LogText(session, texts::kOptionProgramFailed);
            break;
        }
        session.Link().BusyWait(params.blockWait);
    }
    return VerifyOptionPage(session, kOptionPageWord,
                            ByteSum(session.m_image + kOptionPageOffset, kOptionPageBytes));
}

bool UpdateOptionPage(IspSession& session, const SessionParams& params,
                      const FamilyParams& family) {
    uint8_t device[kOptionBlockBytes];
    bool writable = false;
    if (!ReadOptionBlock(session, family, device, writable)) {
        return false;
    }
    if (!writable) {
        return true;
    }
    if (!EraseOptionPage(session, kOptionPageWord, params.eraseStepWait)) {
        return false;
    }
    MergeDeviceOptions(session.m_image, device);
    return WriteOptionPage(session, params);
}

// Options go first on this chip; they must read back as the image has them before any program
// block is sent.
bool Write8051Options(IspSession& session) {
    const uint8_t* image = session.m_image + k8051OptionOffset;
    uint8_t device[k8051OptionBytes] = {};
    if (!ReportResult(session.m_command.GetCodeOption64(device), session, kStepGetCodeOption) ||
        !ReportResult(session.m_command.SetEncryptionAlgorithm64x32(image), session,
                      kStepSetEncryptionAlgorithm)) {
        return false;
    }
    if ((image[k8051OptionBytes - 1] & 0x01) != 0 && (device[k8051OptionBytes - 1] & 0x01) == 0) {
        session.Link().BusyWait(k8051SettleMs);
    }
    uint8_t readBack[k8051OptionBytes] = {};
    if (!ReportResult(session.m_command.GetCodeOption64(readBack), session, kStepGetCodeOption)) {
        return false;
    }
    if (std::memcmp(readBack, image, k8051OptionBytes) != 0) {
        return false;
    }
    LogText(session, texts::kOptionVerifyOk);
    return true;
}

bool ProgramFromZero(IspSession& session, const FamilyParams& family, int blockWait) {
    EnterStage(session, 1);
    if (!ReportResult(session.m_command.EnableProgram(0, family.programBlocks), session,
                      kStepEnableProgram) ||
        !ProgramBlocks(session, 0, family.programBlocks, kReportBytes, kCappedProgressSteps,
                       blockWait)) {
        return false;
    }
    LogText(session, texts::kProgramOk);
    return true;
}

}  // namespace

bool Program64Byte8Bit(IspSession& session, const SessionParams& params) {
    if (!BeginFlow(session, params, true)) {
        return false;
    }
    const FamilyParams& family = ActiveFamily(session);
    if (!ReportResult(session.m_command.CompareIspPassword(params.password), session,
                      kStepCompareIspPassword)) {
        return false;
    }
    EnterStage(session, 0);
    if (!EraseAndBlankCheck(session, params, family, kDirectCommands) ||
        !ProgramFromZero(session, family, 2 * params.blockWait) ||
        !VerifyByteSum(session, kDirectCommands, family.byteSumCount, false) ||
        !UpdateOptionPage(session, params, family)) {
        return false;
    }
    LogText(session, texts::kDataVerifyOk);
    SetProgress(session, kProgressSteps);
    return ReturnToUserMode(session, kDirectCommands);
}

bool Program8051(IspSession& session, const SessionParams& params) {
    if (!BeginFlow(session, params, true)) {
        return false;
    }
    const FamilyParams& family = ActiveFamily(session);
    if (!ReportResult(session.m_command.CompareIspPassword(params.password), session,
                      kStepCompareIspPassword) ||
        !Write8051Options(session) || !ProgramFromZero(session, family, params.blockWait) ||
        !VerifyByteSum(session, kDirectCommands, family.byteSumCount, true)) {
        return false;
    }
    SetProgress(session, kProgressSteps);
    return ReturnToUserMode(session, kDirectCommands);
}

}  // namespace dorvel
