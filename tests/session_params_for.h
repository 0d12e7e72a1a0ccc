#pragma once

// The parameters the front ends hand a session of one chip row, as the tests and benchmarks
// build them: the row's IDs and protocol waits, the image and the password; the rest as a plain
// Start leaves it.

#include <cstdint>

#include "isp/chip_table.h"
#include "isp/session_params.h"

namespace dorvel::test {

// The image is the session's own: some flows merge the chip's option bytes into it.
inline SessionParams SessionParamsFor(int row, uint8_t* image, const uint8_t* password) {
    const TargetChip& chip = g_targetChips[row];
    const SessionTiming& timing = g_sessionTimings[chip.timingIndex];
    SessionParams params;
    params.chipRow = row;
    params.eraseStepWait = timing.eraseStepWait;
    params.blockWait = timing.blockWait;
    params.image = image;
    params.vid = chip.vid;
    params.pid = chip.pid;
    params.password = password;
    return params;
}

}  // namespace dorvel::test
