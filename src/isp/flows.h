#pragma once

#include "isp/isp_session.h"
#include "isp/session_params.h"

namespace dorvel {

// A programming flow runs after the session entry has identified the chip and chosen its family
// record. True only when the flash is programmed and verified and the chip is back in user mode.
using SessionFlow = bool (*)(IspSession& session, const SessionParams& params);

// 8-byte report chips.
bool ProgramWithXtalCheck(IspSession& session, const SessionParams& params);
bool ProgramKeepOptionWord(IspSession& session, const SessionParams& params);
bool ProgramKeepOptionWordPlain(IspSession& session, const SessionParams& params);
bool ProgramNoOption(IspSession& session, const SessionParams& params);
bool ProgramOptionPage(IspSession& session, const SessionParams& params);
bool ProgramTouchPanel(IspSession& session, const SessionParams& params);

// 64-byte report chips.
bool Program32Bit(IspSession& session, const SessionParams& params);
bool Program64Byte8Bit(IspSession& session, const SessionParams& params);
bool Program8051(IspSession& session, const SessionParams& params);

}  // namespace dorvel
