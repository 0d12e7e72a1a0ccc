#pragma once

#include <cstdint>

#include "isp/chip_table.h"
#include "isp/isp_session.h"
#include "isp/session_params.h"

namespace dorvel {

// The commands of the common 8-byte sequence and the steps their failures are logged under. The
// direct set (codes 0x01 to 0x09) and the polled set (0x20 to 0x2A) run the same sequence.
struct CommandSet8 {
    int (*comparePassword)(ISP_Command&, const uint8_t* password);
    int passwordStep;
    int (*getCodeOption)(ISP_Command&, uint32_t* words);
    int getOptionStep;
    int (*setCodeOption)(ISP_Command&, const uint32_t* words);
    int setOptionStep;
    int (*setEncryption)(ISP_Command&);
    int encryptionStep;
    int (*enableErase)(ISP_Command&, uint16_t start, uint8_t count);
    int (*getEraseResult)(ISP_Command&);
    int eraseStep;
    int (*getCheckSum)(ISP_Command&, uint16_t& sum);
    int checkSumStep;
    int (*enableProgram)(ISP_Command&, uint16_t blocks);
    int programStep;
    int programOffset;  // image offset of the first block
    int (*returnUserMode)(ISP_Command&);
    int returnStep;      // kReturnLoggedAsReset: a failure is logged as "Reset Failed!!"
    bool ackEachBlock;   // read the block acknowledge after each block wait
    bool xtalReadStops;  // a failed first Get Code Option ends the flow
};

inline constexpr int kReturnLoggedAsReset = -1;
// The direct set programs from word 8: the words before it belong to the boot loader.
inline constexpr uint16_t kDirectProgramStartWord = 8;

extern const CommandSet8 kDirectCommands;
extern const CommandSet8 kPolledCommands;

enum class OptionStep {
    kWrite,     // write the image's option block when the chip is not secured
    kKeepWord,  // the same, with the device's bytes 0 and 1 kept in the image
    kNone,      // leave the code options alone
};

struct CommonFlowSteps {
    bool xtalCheck;   // first Get Code Option and the X'tal question
    bool encryption;  // Set Encryption Algorithm before the erase
    OptionStep options;
};

bool RunCommonFlow(IspSession& session, const SessionParams& params, const CommandSet8& commands,
                   const CommonFlowSteps& steps);

// Enable Erase, the 100-step erase wait, the erase result and the blank check (the erase stage
// message is the caller's).
bool EraseAndBlankCheck(IspSession& session, const SessionParams& params,
                        const FamilyParams& family, const CommandSet8& commands);

// Get Check Sum compared with the low 16 bits of the image's byte sum. logOk: whether a match is
// logged at once (the option-page flows log it after their option step).
bool VerifyByteSum(IspSession& session, const CommandSet8& commands, int byteSumCount, bool logOk);

// The last step: Return User Mode, logged as the command set says.
bool ReturnToUserMode(IspSession& session, const CommandSet8& commands);

// Option pages (KR8M396D/F, VZL470F, KR8M864B): a 16-byte option block read with Get Code Option
// in four parts, whose byte 14 carries the security bits.
inline constexpr int kOptionBlockBytes = 16;

// Reads the block; false on a failed read. `writable` is false (and the security line is logged)
// when the chip is secured, true (with its line) when its options may be rewritten.
bool ReadOptionBlock(IspSession& session, const FamilyParams& family,
                     uint8_t device[kOptionBlockBytes], bool& writable);

// Enable Erase of one page at `word`, ten erase step waits, and the page's blank check.
bool EraseOptionPage(IspSession& session, uint16_t word, int eraseStepWait);

// Get Check Sum at `word` against the low 16 bits of `expected`; logs the outcome either way.
bool VerifyOptionPage(IspSession& session, uint16_t word, uint32_t expected);

}  // namespace dorvel
