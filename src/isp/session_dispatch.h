#pragma once

#include "isp/isp_session.h"
#include "isp/session_params.h"

namespace dorvel {

// Runs one whole session for the record's chip row on the calling thread (a front end runs it on
// its worker): the routine of the row's session kind, then "Total Time = ... sec" to the log,
// then exactly one Result to the session's sink as the last act. A row or kind that has no
// routine is a failure. A session stopped through IspSession::RequestStop logs one line instead
// of "Total Time" and fails.
void RunSession(IspSession& session, const SessionParams& params);

}  // namespace dorvel
