// KR8M734: the common sequence in the polled command set, with an acknowledge read per block.
#include "isp/flow_common.h"
#include "isp/flows.h"
#include "isp/session_report.h"

namespace dorvel {

const CommandSet8 kPolledCommands = {
    [](ISP_Command& c, const uint8_t* password) { return c.CompareIspPassword2(password); },
    kStepCompareIspPassword2,
    [](ISP_Command& c, uint32_t* words) { return c.GetCodeOption2(words); },
    kStepGetCodeOption2,
    [](ISP_Command& c, const uint32_t* words) { return c.SetCodeOption2(words); },
    kStepSetCodeOption2,
    [](ISP_Command& c) { return c.SetEncryptionAlgorithm2(); },
    kStepSetEncryptionAlgorithm2,
    [](ISP_Command& c, uint16_t start, uint8_t count) { return c.EnableErase2(start, count); },
    [](ISP_Command& c) { return c.GetEraseResult2(); },
    kStepEnableErase2,
    [](ISP_Command& c, uint16_t& sum) { return c.GetCheckSum2(sum); },
    kStepGetCheckSum2,
    // Enable Program (0x25) carries its own start, word 4.
    [](ISP_Command& c, uint16_t blocks) { return c.EnableProgram2(blocks); },
    kStepEnableProgram2,
    8,
    [](ISP_Command& c) { return c.ReturnUserMode2(); },
    kStepReturnUserMode2,
    true,
    true,
};

bool ProgramTouchPanel(IspSession& session, const SessionParams& params) {
    return RunCommonFlow(session, params, kPolledCommands, {true, true, OptionStep::kWrite});
}

}  // namespace dorvel
