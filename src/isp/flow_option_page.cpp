// KR8M396D variant 1, KR8M396F and VZL470F: main flash, then the option page at word 0x0F00 that
// holds the chip's boot page and, in its last 16 bytes, the option block.
#include <utility>
#include <vector>

#include "isp/flow_common.h"
#include "isp/flow_steps.h"
#include "isp/flows.h"
#include "isp/session_report.h"
#include "isp/session_texts.h"
#include "isp/session_util.h"

namespace dorvel {
namespace {

inline constexpr uint16_t kOptionPageWord = 0x0F00;
inline constexpr uint16_t kOptionWordWord = 0x0FFC;  // block bytes 8 to 15
inline constexpr uint16_t kOptionPageReports = 63;   // boot page blocks and block bytes 0 to 7
inline constexpr int kImageOptionWordOffset = 0x1FF8;

// Bits of option bytes 11 and 14 that the image may set (ORed into the image's value) and that
// the device keeps (ORed into the device's value); the two are ANDed.
struct OptionMerge {
    uint8_t image11, device11, image14, device14;
};
inline constexpr OptionMerge kBootPageMerge = {0x01, 0xFE, 0x70, 0x1F};
inline constexpr OptionMerge kOptionWordMerge = {0x7B, 0x84, 0xF0, 0x0F};

struct OptionPageRun {
    IspSession& session;
    const SessionParams& params;
    const FamilyParams& family;
    bool wholePage;                 // KR8M396D only: erase the chip and rewrite the whole page
    std::vector<uint8_t> bootPage;  // row 8 only
    uint8_t device[kOptionBlockBytes] = {};
    uint8_t block[kOptionBlockBytes] = {};
};

void BuildOptionBlock(OptionPageRun& run) {
    const OptionMerge& merge = run.wholePage ? kBootPageMerge : kOptionWordMerge;
    const uint8_t* image = run.session.m_image + kImageOptionWordOffset;
    for (int i = 0; i < 8; ++i) {
        run.block[i] = run.device[i];
        run.block[8 + i] = image[i];
    }
    run.block[10] = run.device[10];
    run.block[11] =
        static_cast<uint8_t>((image[3] | merge.image11) & (run.device[11] | merge.device11));
    run.block[14] =
        static_cast<uint8_t>((image[6] | merge.image14) & (run.device[14] | merge.device14));
}

// A report that is not sent is not the end: the page checksum that follows decides.
bool WriteOptionPage(OptionPageRun& run) {
    IspSession& session = run.session;
    if (!ReportResult(session.m_command.EnableProgram(kOptionWordWord, 1), session,
                      kStepEnableProgram)) {
        return false;
    }
    if (session.m_command.WriteReport8(run.block + 8)) {
        run.session.Link().BusyWait(run.params.blockWait);
        if (run.wholePage &&
            !ReportResult(session.m_command.EnableProgram(kOptionPageWord, kOptionPageReports),
                          session, kStepEnableProgram)) {
            return false;
        }
    }
    if (!run.wholePage) {
        return true;
    }
    for (int i = 0; i < kOptionPageReports; ++i) {
        const bool lastReport = i == kOptionPageReports - 1;
        const uint8_t* data = lastReport ? run.block : run.bootPage.data() + 8 * i;
        if (!session.m_command.WriteReport8(data)) {
            LogText(session, texts::kOptionProgramFailed);
            break;
        }
        run.session.Link().BusyWait(run.params.blockWait);
    }
    return true;
}

bool UpdateOptionPage(OptionPageRun& run) {
    bool writable = false;
    if (!ReadOptionBlock(run.session, run.family, run.device, writable)) {
        return false;
    }
    if (!writable) {
        return true;
    }
    if (run.wholePage && !EraseOptionPage(run.session, kOptionPageWord, run.params.eraseStepWait)) {
        return false;
    }
    BuildOptionBlock(run);
    if (!WriteOptionPage(run)) {
        return false;
    }
    if (!run.wholePage) {
        return VerifyOptionPage(run.session, kOptionWordWord, ByteSum(run.block + 8, 8));
    }
    const uint32_t expected = ByteSum(run.bootPage.data(), static_cast<int>(run.bootPage.size())) +
                              ByteSum(run.block, kOptionBlockBytes);
    return VerifyOptionPage(run.session, kOptionPageWord, expected);
}

// The boot page is needed only to rewrite the page, but it is read before anything is sent so
// that a missing file never leaves a chip half done.
bool LoadBootPage(OptionPageRun& run) {
    BootPageResult page = ReadBootPage(run.session.m_bootPageSource);
    if (!page.ok) {
        LogText(run.session, page.error);
        return false;
    }
    run.bootPage = std::move(page.bytes);
    return true;
}

}  // namespace

bool ProgramOptionPage(IspSession& session, const SessionParams& params) {
    if (!BeginFlow(session, params, true)) {
        return false;
    }
    OptionPageRun run{session, params, ActiveFamily(session), params.chipRow == kRowKR8M396D, {}};
    if (run.wholePage && !LoadBootPage(run)) {
        return false;
    }
    if (!ReportResult(session.m_command.CompareIspPassword(params.password), session,
                      kStepCompareIspPassword)) {
        return false;
    }
    EnterStage(session, 0);
    if (run.wholePage && !EraseAndBlankCheck(session, params, run.family, kDirectCommands)) {
        return false;
    }
    EnterStage(session, 1);
    const uint16_t blocks = run.family.programBlocks;
    if (!ReportResult(kDirectCommands.enableProgram(session.m_command, blocks), session,
                      kStepEnableProgram) ||
        !ProgramBlocks(session, kDirectCommands.programOffset, blocks, 8, kCappedProgressSteps,
                       params.blockWait)) {
        return false;
    }
    LogText(session, texts::kProgramOk);
    if (!VerifyByteSum(session, kDirectCommands, run.family.byteSumCount, false) ||
        !UpdateOptionPage(run)) {
        return false;
    }
    LogText(session, texts::kDataVerifyOk);
    SetProgress(session, kProgressSteps);
    return ReturnToUserMode(session, kDirectCommands);
}

}  // namespace dorvel
