/*
 * Shared steps for the flash programming flows: picking the family record, taking the image into
 * the session, stage and progress updates, the erase wait, sending image blocks, and converting
 * code option words to bytes. A flow calls BeginFlow first, because ProgramBlocks and the checksum
 * steps read session.m_image. ProgramBlocks calls NoteImageSent before each send, so m_sentBegin
 * and m_sentEnd grow to cover every block that was attempted.
 */
#include "isp/flow_steps.h"

#include <algorithm>

#include "isp/session_report.h"
#include "isp/session_texts.h"
#include "isp/session_util.h"

namespace dorvel {

const FamilyParams& ActiveFamily(const IspSession& session) {
    // activeFamily is used directly as the index into g_familyParams.
    return g_familyParams[session.m_chip.activeFamily];
}

bool BeginFlow(IspSession& session, const SessionParams& params, bool needsPassword) {
    session.m_image = params.image;
    // m_image is stored even when false is returned, so a later flow sees the record's image
    // pointer either way.
    return session.m_image != nullptr && (!needsPassword || params.password != nullptr);
}

void EnterStage(IspSession& session, int stage) {
    SetStage(session, stage);
    SetProgress(session, 0);
}

void EraseWait(IspSession& session, int stepWait, int repeat) {
    HidLink& link = session.Link();
    // The stop request is checked before each progress step and before each wait, so a stop ends
    // the loop within one wait.
    for (int position = 1; position <= kProgressSteps && !link.StopRequested(); ++position) {
        SetProgress(session, position);
        for (int i = 0; i < repeat && !link.StopRequested(); ++i) {
            link.BusyWait(stepWait);
        }
    }
}

void NoteImageSent(IspSession& session, int64_t offset, int64_t bytes) {
    // An empty range (begin >= end) is collapsed onto the new offset so that stale bounds are not
    // stretched; e.g. begin = end = 0, then a note of (16, 8) gives [16, 24).
    if (session.m_sentBegin >= session.m_sentEnd) {
        session.m_sentBegin = offset;
        session.m_sentEnd = offset;
    }
    session.m_sentBegin = std::min(session.m_sentBegin, offset);
    session.m_sentEnd = std::max(session.m_sentEnd, offset + bytes);
}

bool ProgramBlocks(IspSession& session, int offset, int blocks, int blockBytes, int scale,
                   int blockWait, BlockCheck afterBlock) {
    for (int i = 0; i < blocks; ++i) {
        if (session.StopRequested()) {
            return false;
        }
        // The offset is computed in 64 bits so that blockBytes * i cannot overflow int.
        const int64_t blockOffset = offset + int64_t{blockBytes} * i;
        NoteImageSent(session, blockOffset, blockBytes);
        const uint8_t* block = session.m_image + blockOffset;
        // Only a size of exactly 8 sends 8-byte reports; any other size sends a 64-byte report.
        const bool sent = blockBytes == 8 ? session.m_command.WriteReport8(block)
                                          : session.m_command.WriteReport64(block);
        if (!sent) {
            LogText(session, texts::kProgramFailed);
            LogTransferError(session);
            return false;
        }
        // With scale 100 and 4 blocks, progress goes 1, 26, 51, 76.
        SetProgress(session, (scale * i) / blocks + 1);
        session.Link().BusyWait(blockWait);
        if (afterBlock != nullptr && !afterBlock(session)) {
            return false;
        }
    }
    return true;
}

void WordsToBytes(const uint32_t* words, int count, uint8_t* bytes) {
    for (int k = 0; k < count; ++k) {
        for (int j = 0; j < 4; ++j) {
            // Little-endian: 0x11223344 becomes 44 33 22 11.
            bytes[4 * k + j] = static_cast<uint8_t>(words[k] >> (8 * j));
        }
    }
}

void BytesToWords(const uint8_t* bytes, int count, uint32_t* words) {
    for (int k = 0; k < count; ++k) {
        // This is the inverse of WordsToBytes, so bytes 44 33 22 11 rebuild 0x11223344.
        words[k] = static_cast<uint32_t>(bytes[4 * k]) |
                   static_cast<uint32_t>(bytes[4 * k + 1]) << 8 |
                   static_cast<uint32_t>(bytes[4 * k + 2]) << 16 |
                   static_cast<uint32_t>(bytes[4 * k + 3]) << 24;
    }
}

}  // namespace dorvel
