// The flows of the 8-byte report chips that run the common sequence in the direct command set.
#include "isp/flow_common.h"
#include "isp/flows.h"
#include "isp/session_report.h"

namespace dorvel {

// Binds each step of the common sequence to the direct ISP_Command call, together with the step id
// its result is logged under; RunCommonFlow works through this table for the 8-byte chips.
// EnableErase and GetEraseResult share one step id. The entry twice kDirectProgramStartWord
// follows the same constant as the program lambda, so both change together.
const CommandSet8 kDirectCommands = {
    [](ISP_Command& c, const uint8_t* password) { return c.CompareIspPassword(password); },
    kStepCompareIspPassword,
    [](ISP_Command& c, uint32_t* words) { return c.GetCodeOption(words); },
    kStepGetCodeOption,
    [](ISP_Command& c, const uint32_t* words) { return c.SetCodeOption(words); },
    kStepSetCodeOption,
    [](ISP_Command& c) { return c.SetEncryptionAlgorithm(); },
    kStepSetEncryptionAlgorithm,
    [](ISP_Command& c, uint16_t start, uint8_t count) { return c.EnableErase(start, count); },
    [](ISP_Command& c) { return c.GetEraseResult(); },
    kStepEnableErase,
    [](ISP_Command& c, uint16_t& sum) { return c.GetCheckSum(sum); },
    kStepGetCheckSum,
    [](ISP_Command& c, uint16_t blocks) {
        // Programming always starts at kDirectProgramStartWord; only the block count changes from
        // call to call.
        return c.EnableProgram(kDirectProgramStartWord, blocks);
    },
    kStepEnableProgram,
    2 * kDirectProgramStartWord,
    [](ISP_Command& c) { return c.ReturnUserMode(); },
    kReturnLoggedAsReset,
    false,
    false,
};

// The four wrappers differ only in the options passed to RunCommonFlow. This one is the only one
// that sets both booleans and the only one that uses OptionStep::kWrite.
bool ProgramWithXtalCheck(IspSession& session, const SessionParams& params) {
    return RunCommonFlow(session, params, kDirectCommands, {true, true, OptionStep::kWrite});
}

// Same as ProgramWithXtalCheck except that the first boolean is false and the option word is kept.
bool ProgramKeepOptionWord(IspSession& session, const SessionParams& params) {
    return RunCommonFlow(session, params, kDirectCommands, {false, true, OptionStep::kKeepWord});
}

// Both booleans are false here, and the option word is still kept.
bool ProgramKeepOptionWordPlain(IspSession& session, const SessionParams& params) {
    return RunCommonFlow(session, params, kDirectCommands, {false, false, OptionStep::kKeepWord});
}

// Both booleans are false and no option step is run.
bool ProgramNoOption(IspSession& session, const SessionParams& params) {
    return RunCommonFlow(session, params, kDirectCommands, {false, false, OptionStep::kNone});
}

}  // namespace dorvel
