#pragma once

#include <cstdint>

#include "isp/flows.h"
#include "isp/isp_session.h"
#include "isp/session_kind.h"
#include "isp/session_params.h"

namespace dorvel {

// Kinds 0 to 5, 7, 8, 10, 11: user-mode switch, Get Firmware Version, version checks, flow.
bool CommonEntry(IspSession& session, const SessionParams& params);
// Kind 6: the same in the polled command set, after Enter ISP Mode.
bool TouchPanelEntry(IspSession& session, const SessionParams& params);
// Kind 9: check data, 64-byte version with the security word, security checks, Program32Bit.
bool Entry32Bit(IspSession& session, const SessionParams& params);

// The routine of a session kind; nullptr for a kind outside 0 to 11.
SessionRoutine SessionRoutineFor(int sessionKind);

// The first log line of a session.
void LogSessionHeader(IspSession& session, const SessionParams& params);

// Sets the command object's IDs, logs the header and asks the product to restart into the boot
// loader; false (logged) when the switch report cannot be sent.
bool SwitchToBootLoader(IspSession& session, const SessionParams& params);

// Stores the device's version bytes 2 and 3 in the session's copy of the row and selects its
// family record from `variant`. A variant that would name no family record is logged as not
// supported.
bool SelectFamily(IspSession& session, const SessionParams& params, uint8_t variant);

}  // namespace dorvel
