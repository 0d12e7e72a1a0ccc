#pragma once

#include <cstdint>

#include "isp/chip_table.h"
#include "isp/isp_session.h"
#include "isp/session_params.h"

namespace dorvel {

// Building blocks that several flows share. Each logs its own failure and returns false for it.

inline constexpr int kProgressSteps = 100;
// Flows whose option step comes after programming keep the program stage below 100 until then.
inline constexpr int kCappedProgressSteps = 95;
inline constexpr int kOptionPageEraseWaits = 10;  // erase step waits after an option-page erase
inline constexpr uint16_t kOptionPageBlankSum = 0xFE00;

// The family record the session's entry selected.
const FamilyParams& ActiveFamily(const IspSession& session);

// Takes the record's image into the session. False, with nothing logged, when there is no image
// or, for flows that present the password, no password.
bool BeginFlow(IspSession& session, const SessionParams& params, bool needsPassword);

// Stage message and progress 0 at the start of the erase (0) or program (1) stage.
void EnterStage(IspSession& session, int stage);

// Progress 1 to 100, each followed by `repeat` erase step waits; ends at once on a stop.
void EraseWait(IspSession& session, int stepWait, int repeat);

// One raw report per block of `blockBytes` (8 or 64) from image `offset`; progress
// (scale * i) / blocks + 1 after each, then the block wait. "Program Failed!!" when a report is
// not sent; false at once, with nothing logged, on a stop. afterBlock, when given, runs after each
// block wait; false from it ends the loop with false and nothing logged.
using BlockCheck = bool (*)(IspSession& session);
// Image bytes [offset, offset + bytes) are about to be sent: counted before the send, because a
// report that fails may still have reached the chip.
void NoteImageSent(IspSession& session, int64_t offset, int64_t bytes);

bool ProgramBlocks(IspSession& session, int offset, int blocks, int blockBytes, int scale,
                   int blockWait, BlockCheck afterBlock = nullptr);

// Code option words travel as little-endian 32-bit words; the flows look at their bytes.
void WordsToBytes(const uint32_t* words, int count, uint8_t* bytes);
void BytesToWords(const uint8_t* bytes, int count, uint32_t* words);

}  // namespace dorvel
