#pragma once

#include "isp/flows.h"
#include "isp/isp_session.h"
#include "isp/session_params.h"

namespace dorvel {

// What each session kind (TargetChip::sessionKind) is, in one table that the host's session
// routines, the simulated boot loaders and the tests' fake device all read.

// The command set a kind's boot loader speaks.
enum class CommandDialect {
    kShort,   // codes 0x01..0x09, one request and one answer (8-byte requests, also on 64-byte
              // reports)
    kPolled,  // codes 0x20..0x2A, answers fetched through the 0x2A status poll
    kWide,    // the 32-bit family's 64-byte set, checksums in bytes 20-21 of a plain report
};

// Where the chip keeps the options that Get Code Option reads.
enum class OptionStore {
    kNone,         // 32-bit family: only the security word
    kCodeOptions,  // an 8-byte block outside the flash, written by Set Code Option
    kOptionPage,   // the last 16 bytes of a 256-word option page, written as flash
    kOptionBlock,  // the 8051-type chip: 32 bytes at the top of the flash, written by 0x03
};

// How a kind checks the image's version stamp.
enum class VersionCompare {
    kFourBytes,       // all four bytes, at byte offset 2 x version word address
    kTwoBytes,        // bytes 0 and 1 only, at byte offset 2 x version word address
    kTwoBytesAtByte,  // bytes 0 and 1 only, at the version word address taken as a byte offset
};

// A session routine: the handshake of one session kind, then its programming flow.
using SessionRoutine = bool (*)(IspSession& session, const SessionParams& params);

struct SessionKindTraits {
    int kind;
    SessionRoutine routine;
    CommandDialect dialect;
    OptionStore optionStore;
    VersionCompare compare;
    bool byteAddressed;         // erase, program and check-sum addresses count bytes, not words
    SessionFlow unstampedFlow;  // run for an unstamped image on variant 0; nullptr: refused
    bool logsMissingFlow;       // a variant without a flow is logged as not supported
};

inline constexpr int kSessionKindCount = 12;
extern const SessionKindTraits g_sessionKinds[kSessionKindCount];

// The traits of a kind; nullptr for a kind outside the table.
const SessionKindTraits* SessionKindTraitsOf(int sessionKind);

// The flow for a kind, chip row and device variant; nullptr when the variant has none.
SessionFlow FlowFor(int sessionKind, int row, uint8_t variant);

}  // namespace dorvel
