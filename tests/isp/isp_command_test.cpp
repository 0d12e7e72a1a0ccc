// Every boot-loader command against a scripted device: the reports it sends, the waits between
// them, how it judges the answers and what it hands back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "isp/isp_command.h"
#include "isp/isp_session.h"
#include "isp/session_dispatch.h"
#include "isp/session_params.h"
#include "scripted_link.h"

namespace dorvel {
namespace {

using sim::ScriptedDevice;
using Step = ScriptedDevice::Step;
using Lines = std::vector<std::string>;
using test::Bytes;

// What a command hands back. Everything starts as kUntouched so that a value written on failure
// shows up.
struct Outputs {
    // Filled by commands that return bytes: a version, check data, a raw report, or the 32 bytes
    // of a 64-byte code option.
    std::array<uint8_t, 32> bytes{};
    // The second four-byte output of GetFirmwareVersion64.
    std::array<uint8_t, 4> extra{};
    // Code-option words; GetCodeOption4 fills all four, the other readers two.
    std::array<uint32_t, 4> words{};
    uint16_t sum = 0;
    // Copied from the command's m_pollCount after the run rather than written through this struct;
    // Untouched leaves it 0.
    int pollCount = 0;

    // Compares every member, so a byte written where the case expects none shows up as a
    // difference.
    bool operator==(const Outputs&) const = default;
};

constexpr uint8_t kUntouched = 0xEE;

// Sets every output to a fill pattern; the expected side starts the same way, and each case's
// Expect changes only what the command should write.
Outputs Untouched() {
    Outputs outputs;
    outputs.bytes.fill(kUntouched);
    outputs.extra.fill(kUntouched);
    outputs.words.fill(0xEEEEEEEEu);
    outputs.sum = 0xEEEE;
    return outputs;
}

// Lets gtest print Outputs in hex when an EXPECT_EQ on them fails.
void PrintTo(const Outputs& o, std::ostream* os) {
    *os << "bytes " << sim::HexBytes({o.bytes.begin(), o.bytes.end()}) << ", extra "
        << sim::HexBytes({o.extra.begin(), o.extra.end()}) << ", words" << std::hex;
    for (uint32_t word : o.words) {
        *os << " " << word;
    }
    *os << ", sum " << o.sum << std::dec << ", polls " << o.pollCount;
}

// Copies the parsed hex bytes to the start of the array and leaves the rest as it was; the hex
// must not hold more than N bytes, since std::copy does no check.
template <size_t N>
void Put(std::array<uint8_t, N>& target, const std::string& hex) {
    const std::vector<uint8_t> bytes = Bytes(hex);
    std::copy(bytes.begin(), bytes.end(), target.begin());
}

using Run = std::function<int(ISP_Command&, Outputs&)>;
using Expect = std::function<void(Outputs&)>;

struct CommandCase {
    std::string name;
    // 8 or 64, given to the scripted link as the report length.
    int reportSize;
    // Steps the scripted device plays in order; the test fails if any step is left unused.
    std::vector<Step> script;
    Run run;
    int result;      // result code; 1/0 for the operations that return bool
    Lines timeline;  // reports and waits as ScriptedDevice::Timeline shows them
    Expect expect;   // outputs changed from Untouched(); none when empty
};

// Only the name is printed, which keeps gtest's listing short.
void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

// Expected results for operations that return bool, which their Run casts to int.
constexpr int kTrue = 1;
constexpr int kFalse = 0;

// A write step that accepts any report.
Step Sent() {
    return Step::AnySet();
}
// A write step at which the device refuses the report.
Step SendFails() {
    return Step::FailSet();
}
// A read step at which the device fails the read.
Step ReadFails() {
    return Step::FailGet();
}
// A read step that answers with the given bytes.
Step Answer(const std::string& hex) {
    return Step::Get(Bytes(hex));
}

Lines Cat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The status poll's request and its reads, each after a 10 ms wait.
Lines Poll(int reads) {
    // The poll request goes out once, and each read after it has its own 10 ms wait before it;
    // Poll(2) gives W, wait 10, R, wait 10, R.
    Lines lines{"W 2A AA 55 00"};
    for (int i = 0; i < reads; ++i) {
        lines.push_back("wait 10");
        lines.push_back("R");
    }
    return lines;
}

const uint8_t kPassword[4] = {0x12, 0x34, 0x56, 0x78};
// Sent low byte first: 0x11223344 appears as 44 33 22 11 in the timelines.
const uint32_t kOptionWords[2] = {0x11223344u, 0x55667788u};

// 32 distinct bytes 0x10..0x2F, so that any byte carried over into a later request is traceable.
const std::array<uint8_t, 32> kBlock = [] {
    std::array<uint8_t, 32> block{};
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<uint8_t>(0x10 + i);
    }
    return block;
}();

// Request bytes [from, to) as they stand after SetEncryptionAlgorithm64x32(kBlock).
std::string BlockBytes(size_t from, size_t to) {
    // Request byte i holds kBlock[i - 4], because the four header bytes come first; BlockBytes(10,
    // 36) is kBlock[6..31], 0x16 to 0x2F. from must be at least 4.
    return sim::HexBytes(
        {kBlock.begin() + static_cast<long>(from - 4), kBlock.begin() + static_cast<long>(to - 4)});
}

// Fills request bytes 4 to 35 with kBlock, which later cases use to see which bytes a command
// leaves alone.
int WriteBlock(ISP_Command& c) {
    return c.SetEncryptionAlgorithm64x32(kBlock.data());
}

// Short-dialect commands. A request starts with the command code, AA 55 and a part number, and the
// answer must repeat those four bytes or the result is RETURN_HEADER_FAILED. Where a command
// checks status bytes, FA passes, while F0 or 00 give RETURN_ACK_FAILED. A failed send ends the
// command before any read. EnableErase only sends and GetEraseResult only reads, so an erase spans
// two calls.
std::vector<CommandCase> ShortSetCases() {
    return {
        {"GetFirmwareVersion",
         8,
         {Sent(), Answer("01 AA 55 00 00 01 02 03")},
         [](ISP_Command& c, Outputs& o) { return c.GetFirmwareVersion(o.bytes.data()); },
         RETURN_SUCCESS,
         {"W 01 AA 55 00", "wait 5", "R"},
         [](Outputs& o) { Put(o.bytes, "00 01 02 03"); }},
        {"GetFirmwareVersionTakesAckWordAsData",
         8,
         {Sent(), Answer("01 AA 55 00 FA FA FA FA")},
         [](ISP_Command& c, Outputs& o) { return c.GetFirmwareVersion(o.bytes.data()); },
         RETURN_SUCCESS,
         {"W 01 AA 55 00", "wait 5", "R"},
         [](Outputs& o) { Put(o.bytes, "FA FA FA FA"); }},
        {"GetFirmwareVersionHeaderMismatch",
         8,
         {Sent(), Answer("01 AA 55 01 00 01 02 03")},
         [](ISP_Command& c, Outputs& o) { return c.GetFirmwareVersion(o.bytes.data()); },
         RETURN_HEADER_FAILED,
         {"W 01 AA 55 00", "wait 5", "R"},
         {}},
        {"GetFirmwareVersionSendFailsWithoutRead",
         8,
         {SendFails()},
         [](ISP_Command& c, Outputs& o) { return c.GetFirmwareVersion(o.bytes.data()); },
         RETURN_OUT_FAILED,
         {"W! 01 AA 55 00"},
         {}},
        {"GetFirmwareVersionReadFails",
         8,
         {Sent(), ReadFails()},
         [](ISP_Command& c, Outputs& o) { return c.GetFirmwareVersion(o.bytes.data()); },
         RETURN_IN_FAILED,
         {"W 01 AA 55 00", "wait 5", "R!"},
         {}},
        {"CompareIspPassword",
         8,
         {Sent(), Answer("02 AA 55 00 FA FA FA FA")},
         [](ISP_Command& c, Outputs&) { return c.CompareIspPassword(kPassword); },
         RETURN_SUCCESS,
         {"W 02 AA 55 00 12 34 56 78", "wait 5", "R"},
         {}},
        {"CompareIspPasswordRefused",
         8,
         {Sent(), Answer("02 AA 55 00 FA FA FA F0")},
         [](ISP_Command& c, Outputs&) { return c.CompareIspPassword(kPassword); },
         RETURN_ACK_FAILED,
         {"W 02 AA 55 00 12 34 56 78", "wait 5", "R"},
         {}},
        {"SetEncryptionAlgorithm",
         8,
         {Sent(), Answer("03 AA 55 00 FA FA FA FA")},
         [](ISP_Command& c, Outputs&) { return c.SetEncryptionAlgorithm(); },
         RETURN_SUCCESS,
         {"W 03 AA 55 00", "wait 5", "R"},
         {}},
        {"SetEncryptionAlgorithmAnswerForOtherCommand",
         8,
         {Sent(), Answer("02 AA 55 00 FA FA FA FA")},
         [](ISP_Command& c, Outputs&) { return c.SetEncryptionAlgorithm(); },
         RETURN_HEADER_FAILED,
         {"W 03 AA 55 00", "wait 5", "R"},
         {}},
        {"EnableEraseIsSendOnly",
         8,
         {Sent()},
         [](ISP_Command& c, Outputs&) { return c.EnableErase(0x1234, 0x74); },
         RETURN_SUCCESS,
         {"W 04 AA 55 00 34 12 74"},
         {}},
        {"EnableEraseSendFails",
         8,
         {SendFails()},
         [](ISP_Command& c, Outputs&) { return c.EnableErase(0, 64); },
         RETURN_OUT_FAILED,
         {"W! 04 AA 55 00 00 00 40"},
         {}},
        {"GetEraseResultReadsOnly",
         8,
         {Answer("04 AA 55 00 FA FA FA FA")},
         [](ISP_Command& c, Outputs&) { return c.GetEraseResult(); },
         RETURN_SUCCESS,
         {"R"},
         {}},
        {"GetEraseResultWrongHeader",
         8,
         {Answer("04 AA 55 01 FA FA FA FA")},
         [](ISP_Command& c, Outputs&) { return c.GetEraseResult(); },
         RETURN_HEADER_FAILED,
         {"R"},
         {}},
        {"GetEraseResultStillBusy",
         8,
         {Answer("04 AA 55 00 F0 F0 F0 F0")},
         [](ISP_Command& c, Outputs&) { return c.GetEraseResult(); },
         RETURN_ACK_FAILED,
         {"R"},
         {}},
        {"GetEraseResultReadFails",
         8,
         {ReadFails()},
         [](ISP_Command& c, Outputs&) { return c.GetEraseResult(); },
         RETURN_IN_FAILED,
         {"R!"},
         {}},
        {"EnableProgram",
         8,
         {Sent(), Answer("05 AA 55 00 FA FA FA FA")},
         [](ISP_Command& c, Outputs&) { return c.EnableProgram(0x0FFC, 0x07FE); },
         RETURN_SUCCESS,
         {"W 05 AA 55 00 FC 0F FE 07", "wait 5", "R"},
         {}},
        {"GetCheckSum",
         8,
         {Sent(), Answer("06 AA 55 00 FA FA 34 12")},
         [](ISP_Command& c, Outputs& o) { return c.GetCheckSum(o.sum); },
         RETURN_SUCCESS,
         {"W 06 AA 55 00", "wait 150", "R"},
         [](Outputs& o) { o.sum = 0x1234; }},
        {"GetCheckSumSecondStatusByteBusy",
         8,
         {Sent(), Answer("06 AA 55 00 FA F0 34 12")},
         [](ISP_Command& c, Outputs& o) { return c.GetCheckSum(o.sum); },
         RETURN_ACK_FAILED,
         {"W 06 AA 55 00", "wait 150", "R"},
         {}},
        {"GetCheckSumOnLongReportIsPaddedAndCut",
         64,
         {Sent(), Answer("06 AA 55 00 FA FA 34 12 99 99 99 99")},
         [](ISP_Command& c, Outputs& o) { return c.GetCheckSum(o.sum); },
         RETURN_SUCCESS,
         {"W 06 AA 55 00", "wait 150", "R"},
         [](Outputs& o) { o.sum = 0x1234; }},
        {"GetCheckSumAt",
         8,
         {Sent(), Answer("06 AA 55 01 FA FA CD AB")},
         [](ISP_Command& c, Outputs& o) { return c.GetCheckSumAt(0x0F00, o.sum); },
         RETURN_SUCCESS,
         {"W 06 AA 55 01 00 0F", "wait 150", "R"},
         [](Outputs& o) { o.sum = 0xABCD; }},
        {"GetCheckSumAtAnsweredAsPartZero",
         8,
         {Sent(), Answer("06 AA 55 00 FA FA CD AB")},
         [](ISP_Command& c, Outputs& o) { return c.GetCheckSumAt(0x0FFC, o.sum); },
         RETURN_HEADER_FAILED,
         {"W 06 AA 55 01 FC 0F", "wait 150", "R"},
         {}},
        {"ReturnUserMode",
         8,
         {Sent()},
         [](ISP_Command& c, Outputs&) { return c.ReturnUserMode(); },
         RETURN_SUCCESS,
         {"W 07 AA 55 00"},
         {}},
        {"ReturnUserModeOnLongReport",
         64,
         {Sent()},
         [](ISP_Command& c, Outputs&) { return c.ReturnUserMode(); },
         RETURN_SUCCESS,
         {"W 07 AA 55 00"},
         {}},
        {"SetCodeOption",
         8,
         {Sent(), Answer("08 AA 55 00 FA FA FA FA"), Sent(), Answer("08 AA 55 01 FA FA FA FA")},
         [](ISP_Command& c, Outputs&) { return c.SetCodeOption(kOptionWords); },
         RETURN_SUCCESS,
         {"W 08 AA 55 00 44 33 22 11", "R", "W 08 AA 55 01 88 77 66 55", "wait 50", "R"},
         {}},
        {"SetCodeOptionFirstPartRefused",
         8,
         {Sent(), Answer("08 AA 55 00 00 00 00 00")},
         [](ISP_Command& c, Outputs&) { return c.SetCodeOption(kOptionWords); },
         RETURN_ACK_FAILED,
         {"W 08 AA 55 00 44 33 22 11", "R"},
         {}},
        {"SetCodeOptionSecondPartAnsweredAsFirst",
         8,
         {Sent(), Answer("08 AA 55 00 FA FA FA FA"), Sent(), Answer("08 AA 55 00 FA FA FA FA")},
         [](ISP_Command& c, Outputs&) { return c.SetCodeOption(kOptionWords); },
         RETURN_HEADER_FAILED,
         {"W 08 AA 55 00 44 33 22 11", "R", "W 08 AA 55 01 88 77 66 55", "wait 50", "R"},
         {}},
        {"GetCodeOption",
         8,
         {Sent(), Answer("09 AA 55 00 44 33 22 11"), Sent(), Answer("09 AA 55 01 88 77 66 55")},
         [](ISP_Command& c, Outputs& o) { return c.GetCodeOption(o.words.data()); },
         RETURN_SUCCESS,
         {"W 09 AA 55 00", "R", "W 09 AA 55 01", "R"},
         [](Outputs& o) {
             // Each word is answer bytes 4 to 7 taken low byte first: 44 33 22 11 gives
             // 0x11223344.
             o.words[0] = 0x11223344u;
             o.words[1] = 0x55667788u;
         }},
        {"GetCodeOptionKeepsFirstWordWhenSecondSendFails",
         8,
         {Sent(), Answer("09 AA 55 00 44 33 22 11"), SendFails()},
         [](ISP_Command& c, Outputs& o) { return c.GetCodeOption(o.words.data()); },
         RETURN_OUT_FAILED,
         {"W 09 AA 55 00", "R", "W! 09 AA 55 01"},
         [](Outputs& o) { o.words[0] = 0x11223344u; }},
        {"GetCodeOptionSecondPartAnsweredAsFirst",
         8,
         {Sent(), Answer("09 AA 55 00 44 33 22 11"), Sent(), Answer("09 AA 55 00 88 77 66 55")},
         [](ISP_Command& c, Outputs& o) { return c.GetCodeOption(o.words.data()); },
         RETURN_HEADER_FAILED,
         {"W 09 AA 55 00", "R", "W 09 AA 55 01", "R"},
         [](Outputs& o) { o.words[0] = 0x11223344u; }},
        {"GetCodeOption4",
         64,
         {Sent(), Answer("09 AA 55 00 01 00 00 00"), Sent(), Answer("09 AA 55 01 02 00 00 00"),
          Sent(), Answer("09 AA 55 02 03 00 00 00"), Sent(), Answer("09 AA 55 03 04 00 00 80")},
         [](ISP_Command& c, Outputs& o) { return c.GetCodeOption4(o.words.data()); },
         RETURN_SUCCESS,
         {"W 09 AA 55 00", "R", "W 09 AA 55 01", "R", "W 09 AA 55 02", "R", "W 09 AA 55 03", "R"},
         [](Outputs& o) {
             // The last answer's 04 00 00 80 gives 0x80000004, so the high byte comes through
             // whole.
             o.words = {1, 2, 3, 0x80000004u};
         }},
        {"GetCodeOption4KeepsEarlierWordsWhenThirdReadFails",
         64,
         {Sent(), Answer("09 AA 55 00 01 00 00 00"), Sent(), Answer("09 AA 55 01 02 00 00 00"),
          Sent(), ReadFails()},
         [](ISP_Command& c, Outputs& o) { return c.GetCodeOption4(o.words.data()); },
         RETURN_IN_FAILED,
         {"W 09 AA 55 00", "R", "W 09 AA 55 01", "R", "W 09 AA 55 02", "R!"},
         [](Outputs& o) {
             // Words read before the failure stay written; words 2 and 3 keep the fill pattern.
             o.words[0] = 1;
             o.words[1] = 2;
         }},
    };
}

// Polled-dialect commands, with codes from 0x20. Most send their request, wait 5 ms, then poll
// with 2A AA 55 00, reading until an answer is no longer busy or 50 reads have come back busy.
// m_pollCount ends as the number of busy answers read. A failed read ends the poll at once and is
// not repeated.
std::vector<CommandCase> PolledSetCases() {
    // The enter request and its 5 ms wait; EnterIspMode sends them again once after a header
    // mismatch, and a second mismatch gives RETURN_HEADER_FAILED.
    const Lines enter = {"W 20 AA 55 00", "wait 5"};
    return {
        {"EnterIspMode",
         8,
         {Sent(), Sent(), Answer("20 AA 55 00 00 00 00 00")},
         [](ISP_Command& c, Outputs&) { return c.EnterIspMode(); },
         RETURN_SUCCESS,
         Cat({enter, Poll(1)}),
         {}},
        {"EnterIspModeRepeatsOnceAfterHeaderMismatch",
         8,
         {Sent(), Sent(), Answer("00 00 00 00 00 00 00 00"), Sent(), Sent(),
          Answer("20 AA 55 00 00 00 00 00")},
         [](ISP_Command& c, Outputs&) { return c.EnterIspMode(); },
         RETURN_SUCCESS,
         Cat({enter, Poll(1), enter, Poll(1)}),
         {}},
        {"EnterIspModeGivesUpAfterSecondMismatch",
         8,
         {Sent(), Sent(), Answer("21 AA 55 00 00 00 00 00"), Sent(), Sent(),
          Answer("21 AA 55 00 00 00 00 00")},
         [](ISP_Command& c, Outputs&) { return c.EnterIspMode(); },
         RETURN_HEADER_FAILED,
         Cat({enter, Poll(1), enter, Poll(1)}),
         {}},
        {"EnterIspModeReadFailureIsNotRepeated",
         8,
         {Sent(), Sent(), ReadFails()},
         [](ISP_Command& c, Outputs&) { return c.EnterIspMode(); },
         RETURN_IN_FAILED,
         {"W 20 AA 55 00", "wait 5", "W 2A AA 55 00", "wait 10", "R!"},
         {}},
        {"EnterIspModeRepeatSendFails",
         8,
         {Sent(), Sent(), Answer("00 00 00 00 00 00 00 00"), SendFails()},
         [](ISP_Command& c, Outputs&) { return c.EnterIspMode(); },
         RETURN_OUT_FAILED,
         Cat({enter, Poll(1), {"W! 20 AA 55 00"}}),
         {}},
        {"EnterIspModePollSendFails",
         8,
         {Sent(), SendFails()},
         [](ISP_Command& c, Outputs&) { return c.EnterIspMode(); },
         RETURN_OUT_FAILED,
         {"W 20 AA 55 00", "wait 5", "W! 2A AA 55 00"},
         {}},
        {"GetFirmwareVersion2AfterOneBusyAnswer",
         8,
         {Sent(), Sent(), Answer("21 AA 55 00 F0 F0 F0 F0"), Answer("21 AA 55 00 00 0B 00 01")},
         [](ISP_Command& c, Outputs& o) { return c.GetFirmwareVersion2(o.bytes.data()); },
         RETURN_SUCCESS,
         Cat({{"W 21 AA 55 00", "wait 5"}, Poll(2)}),
         [](Outputs& o) {
             // The version is bytes 4 to 7 of the answer that ended the poll; the one busy answer
             // before it counts as one poll.
             Put(o.bytes, "00 0B 00 01");
             o.pollCount = 1;
         }},
        // A loader still busy after 50 answers has delivered no version.
        {"GetFirmwareVersion2BusyFiftyTimes",
         8,
         {Sent(), Sent(), Answer("21 AA 55 00 F0 F0 F0 F0").Times(50)},
         [](ISP_Command& c, Outputs& o) { return c.GetFirmwareVersion2(o.bytes.data()); },
         RETURN_ACK_FAILED,
         Cat({{"W 21 AA 55 00", "wait 5"}, Poll(50)}),
         [](Outputs& o) { o.pollCount = 50; }},
        {"CompareIspPassword2",
         8,
         {Sent(), Sent(), Answer("22 AA 55 00 FA FA FA FA")},
         [](ISP_Command& c, Outputs&) { return c.CompareIspPassword2(kPassword); },
         RETURN_SUCCESS,
         Cat({{"W 22 AA 55 00 12 34 56 78", "wait 5"}, Poll(1)}),
         {}},
        {"CompareIspPassword2BusyFiftyTimes",
         8,
         {Sent(), Sent(), Answer("22 AA 55 00 F0 F0 F0 F0").Times(50)},
         [](ISP_Command& c, Outputs&) { return c.CompareIspPassword2(kPassword); },
         RETURN_ACK_FAILED,
         Cat({{"W 22 AA 55 00 12 34 56 78", "wait 5"}, Poll(50)}),
         [](Outputs& o) { o.pollCount = 50; }},
        {"CompareIspPassword2Refused",
         8,
         {Sent(), Sent(), Answer("22 AA 55 00 00 00 00 00")},
         [](ISP_Command& c, Outputs&) { return c.CompareIspPassword2(kPassword); },
         RETURN_ACK_FAILED,
         Cat({{"W 22 AA 55 00 12 34 56 78", "wait 5"}, Poll(1)}),
         {}},
        {"SetEncryptionAlgorithm2",
         8,
         {Sent(), Sent(), Answer("23 AA 55 00 FA FA FA FA")},
         [](ISP_Command& c, Outputs&) { return c.SetEncryptionAlgorithm2(); },
         RETURN_SUCCESS,
         Cat({{"W 23 AA 55 00", "wait 5"}, Poll(1)}),
         {}},
        {"EnableErase2IsSendOnly",
         8,
         {Sent()},
         [](ISP_Command& c, Outputs&) { return c.EnableErase2(0x0000, 116); },
         RETURN_SUCCESS,
         {"W 24 AA 55 00 00 00 74"},
         {}},
        {"GetEraseResult2PollsOnly",
         8,
         {Sent(), Answer("24 AA 55 00 F0 F0 F0 F0").Times(3), Answer("24 AA 55 00 FA FA FA FA")},
         [](ISP_Command& c, Outputs&) { return c.GetEraseResult2(); },
         RETURN_SUCCESS,
         Poll(4),
         [](Outputs& o) { o.pollCount = 3; }},
        // The poll checks no header; the busy answers here carry the poll's own.
        {"GetEraseResult2BusyFiftyTimesWithPollHeader",
         8,
         {Sent(), Answer("2A AA 55 00 F0 F0 F0 F0").Times(50)},
         [](ISP_Command& c, Outputs&) { return c.GetEraseResult2(); },
         RETURN_HEADER_FAILED,
         Poll(50),
         [](Outputs& o) { o.pollCount = 50; }},
        {"EnableProgram2StartsAtWordFour",
         8,
         {Sent(), Sent(), Answer("25 AA 55 00 FA FA FA FA")},
         [](ISP_Command& c, Outputs&) { return c.EnableProgram2(3711); },
         RETURN_SUCCESS,
         Cat({{"W 25 AA 55 00 04 00 7F 0E", "wait 5"}, Poll(1)}),
         {}},
        {"GetCheckSum2",
         8,
         {Sent(), Sent(), Answer("26 AA 55 00 FA FA 42 85")},
         [](ISP_Command& c, Outputs& o) { return c.GetCheckSum2(o.sum); },
         RETURN_SUCCESS,
         Cat({{"W 26 AA 55 00", "wait 80"}, Poll(1)}),
         [](Outputs& o) { o.sum = 0x8542; }},
        {"ReturnUserMode2",
         8,
         {Sent()},
         [](ISP_Command& c, Outputs&) { return c.ReturnUserMode2(); },
         RETURN_SUCCESS,
         {"W 27 AA 55 00"},
         {}},
        {"SetCodeOption2",
         8,
         {Sent(), Sent(), Answer("28 AA 55 00 FA FA FA FA"), Sent(), Sent(),
          Answer("28 AA 55 01 FA FA FA FA")},
         [](ISP_Command& c, Outputs&) { return c.SetCodeOption2(kOptionWords); },
         RETURN_SUCCESS,
         Cat({{"W 28 AA 55 00 44 33 22 11", "wait 5"},
              Poll(1),
              {"W 28 AA 55 01 88 77 66 55", "wait 50"},
              Poll(1)}),
         {}},
        {"GetCodeOption2",
         8,
         {Sent(), Sent(), Answer("29 AA 55 00 44 33 22 11"), Sent(), Sent(),
          Answer("29 AA 55 01 88 77 66 55")},
         [](ISP_Command& c, Outputs& o) { return c.GetCodeOption2(o.words.data()); },
         RETURN_SUCCESS,
         Cat({{"W 29 AA 55 00", "wait 5"}, Poll(1), {"W 29 AA 55 01", "wait 5"}, Poll(1)}),
         [](Outputs& o) {
             o.words[0] = 0x11223344u;
             o.words[1] = 0x55667788u;
         }},
        {"GetCodeOption2KeepsFirstWordWhenSecondPollFails",
         8,
         {Sent(), Sent(), Answer("29 AA 55 00 44 33 22 11"), Sent(), Sent(), ReadFails()},
         [](ISP_Command& c, Outputs& o) { return c.GetCodeOption2(o.words.data()); },
         RETURN_IN_FAILED,
         Cat({{"W 29 AA 55 00", "wait 5"},
              Poll(1),
              {"W 29 AA 55 01", "wait 5"},
              {"W 2A AA 55 00", "wait 10", "R!"}}),
         [](Outputs& o) { o.words[0] = 0x11223344u; }},
        {"GetCodeOption2BusyFiftyTimes",
         8,
         {Sent(), Sent(), Answer("29 AA 55 00 F0 F0 F0 F0").Times(50)},
         [](ISP_Command& c, Outputs& o) { return c.GetCodeOption2(o.words.data()); },
         RETURN_ACK_FAILED,
         Cat({{"W 29 AA 55 00", "wait 5"}, Poll(50)}),
         [](Outputs& o) { o.pollCount = 50; }},
        // The poll hands back whatever the loader last said, header unchecked.
        {"EnableCheckDataReturnsLastAnswer",
         8,
         {Sent(), Answer("12 34 56 78 F0 F0 F0 F0"), Answer("12 34 56 78 00 00 00 01")},
         [](ISP_Command& c, Outputs& o) { return c.EnableCheckData(o.bytes.data()); },
         RETURN_SUCCESS,
         Poll(2),
         [](Outputs& o) {
             // The final answer is copied whole, all eight bytes, header included.
             Put(o.bytes, "12 34 56 78 00 00 00 01");
             o.pollCount = 1;
         }},
        {"EnableCheckDataReadFailsAfterBusy",
         8,
         {Sent(), Answer("2A AA 55 00 F0 F0 F0 F0").Times(2), ReadFails()},
         [](ISP_Command& c, Outputs& o) { return c.EnableCheckData(o.bytes.data()); },
         RETURN_IN_FAILED,
         Cat({Poll(2), {"wait 10", "R!"}}),
         [](Outputs& o) {
             // After the read fails, the buffer holds the last busy answer, so the poll writes
             // each answer it reads straight into the caller's buffer.
             Put(o.bytes, "2A AA 55 00 F0 F0 F0 F0");
             o.pollCount = 2;
         }},
        {"PollCountRestartsWithEachPoll",
         8,
         {Sent(), Answer("24 AA 55 00 F0 F0 F0 F0").Times(2), Answer("24 AA 55 00 FA FA FA FA"),
          Sent(), Answer("24 AA 55 00 FA FA FA FA")},
         [](ISP_Command& c, Outputs&) {
             // The first call's result is dropped. The first poll counted 2 busy answers, yet the
             // expected pollCount is 0, because the second poll's first answer passes and the
             // count starts again.
             static_cast<void>(c.GetEraseResult2());
             return c.GetEraseResult2();
         },
         RETURN_SUCCESS,
         Cat({Poll(3), Poll(1)}),
         {}},
        {"EnableCheckDataSendFails",
         8,
         {SendFails()},
         [](ISP_Command& c, Outputs& o) { return c.EnableCheckData(o.bytes.data()); },
         RETURN_OUT_FAILED,
         {"W! 2A AA 55 00"},
         {}},
    };
}

std::vector<CommandCase> LongSetCases() {
    // The four zero bytes that CompareIspPassword64 writes at request bytes 6 to 9.
    const std::string zeros4 = " 00 00 00 00";
    return {
        {"GetFirmwareVersion64",
         64,
         {Sent(), Answer("01 AA 55 00 00 00 00 00 20 01 00 03 AA BB CC DD")},
         [](ISP_Command& c, Outputs& o) {
             // bytes takes answer bytes 8 to 11, and extra takes bytes 12 to 15.
             return c.GetFirmwareVersion64(o.bytes.data(), o.extra.data());
         },
         RETURN_SUCCESS,
         {"W 01 AA 55 00", "wait 10", "R"},
         [](Outputs& o) {
             Put(o.bytes, "20 01 00 03");
             Put(o.extra, "AA BB CC DD");
         }},
        {"GetFirmwareVersion64HeaderMismatch",
         64,
         {Sent(), Answer("02 AA 55 00 00 00 00 00 20 01 00 03")},
         [](ISP_Command& c, Outputs& o) {
             return c.GetFirmwareVersion64(o.bytes.data(), o.extra.data());
         },
         RETURN_HEADER_FAILED,
         {"W 01 AA 55 00", "wait 10", "R"},
         {}},
        {"CompareIspPassword64WaitsThenSends",
         64,
         {Sent()},
         [](ISP_Command& c, Outputs&) { return c.CompareIspPassword64(); },
         RETURN_SUCCESS,
         {"wait 10", "wait 10", "W 02 AA 55 00"},
         {}},
        {"SetEncryptionAlgorithm64",
         64,
         {Sent()},
         [](ISP_Command& c, Outputs&) { return c.SetEncryptionAlgorithm64(kPassword); },
         RETURN_SUCCESS,
         {"wait 10", "wait 10", "W 03 AA 55 00 12 34 56 78"},
         {}},
        {"SetEncryptionAlgorithm64x32",
         64,
         {Sent()},
         [](ISP_Command& c, Outputs&) { return WriteBlock(c); },
         RETURN_SUCCESS,
         {"wait 10", "wait 10", "W 03 AA 55 00 " + BlockBytes(4, 36)},
         {}},
        {"EnableErase64SendFails",
         64,
         {SendFails()},
         [](ISP_Command& c, Outputs&) { return c.EnableErase64(0, 0x01E0); },
         RETURN_OUT_FAILED,
         {"wait 10", "W! 04 AA 55 00 00 00 00 00 E0 01"},
         {}},
        // The object's request buffer is never cleared: bytes a command does not set go out as
        // the previous command left them.
        {"SetEncryptionAlgorithm64CarriesBytes13To35",
         64,
         {Sent(), Sent()},
         [](ISP_Command& c, Outputs&) {
             // The return value is ignored; the call only leaves kBlock in the request buffer for
             // the next command.
             WriteBlock(c);
             // Writes the password at bytes 4 to 7 and zeros at 8 to 12, so bytes 13 to 35 go out
             // as the previous request left them.
             return c.SetEncryptionAlgorithm64(kPassword);
         },
         RETURN_SUCCESS,
         {"wait 10", "wait 10", "W 03 AA 55 00 " + BlockBytes(4, 36), "wait 10", "wait 10",
          "W 03 AA 55 00 12 34 56 78 00 00 00 00 00 " + BlockBytes(13, 36)},
         {}},
        {"CompareIspPassword64CarriesBytes4To5And10To35",
         64,
         {Sent(), Sent()},
         [](ISP_Command& c, Outputs&) {
             WriteBlock(c);
             return c.CompareIspPassword64();
         },
         RETURN_SUCCESS,
         {"wait 10", "wait 10", "W 03 AA 55 00 " + BlockBytes(4, 36), "wait 10", "wait 10",
          "W 02 AA 55 00 " + BlockBytes(4, 6) + zeros4 + " " + BlockBytes(10, 36)},
         {}},
        {"EnableErase64CarriesBytes10To35",
         64,
         {Sent(), Sent()},
         [](ISP_Command& c, Outputs&) {
             WriteBlock(c);
             // The second argument goes low byte first into request bytes 8 and 9: 0x0400 as 00
             // 04, 0x01E0 as E0 01. A single 10 ms wait comes before this send, against two before
             // the password and algorithm sends.
             return c.EnableErase64(0x0000, 0x0400);
         },
         RETURN_SUCCESS,
         {"wait 10", "wait 10", "W 03 AA 55 00 " + BlockBytes(4, 36), "wait 10",
          "W 04 AA 55 00 00 00 00 00 00 04 " + BlockBytes(10, 36)},
         {}},
        {"EnableProgram64CarriesBytes10To35",
         64,
         {Sent(), Sent(), Answer("05 AA 55 00 FA FA FA FA")},
         [](ISP_Command& c, Outputs&) {
             WriteBlock(c);
             // Same layout as EnableErase64, with 0x0800 as 00 08, but the 10 ms wait comes after
             // the send, before the read.
             return c.EnableProgram64(0x0800);
         },
         RETURN_SUCCESS,
         {"wait 10", "wait 10", "W 03 AA 55 00 " + BlockBytes(4, 36),
          "W 05 AA 55 00 00 00 00 00 00 08 " + BlockBytes(10, 36), "wait 10", "R"},
         {}},
        {"EnableProgram64Refused",
         64,
         {Sent(), Answer("05 AA 55 00 FA FA FA F0")},
         [](ISP_Command& c, Outputs&) { return c.EnableProgram64(1024); },
         RETURN_ACK_FAILED,
         {"W 05 AA 55 00 00 00 00 00 00 04", "wait 10", "R"},
         {}},
        {"GetFirmwareVersion64CarriesBytes4To35",
         64,
         {Sent(), Sent(), Answer("01 AA 55 00 00 00 00 00 20 05 00 00")},
         [](ISP_Command& c, Outputs& o) {
             WriteBlock(c);
             // Only the four header bytes are set, so bytes 4 to 35 go out carried over; the
             // answer ends at byte 11, so extra comes back as zeros.
             return c.GetFirmwareVersion64(o.bytes.data(), o.extra.data());
         },
         RETURN_SUCCESS,
         {"wait 10", "wait 10", "W 03 AA 55 00 " + BlockBytes(4, 36),
          "W 01 AA 55 00 " + BlockBytes(4, 36), "wait 10", "R"},
         [](Outputs& o) {
             Put(o.bytes, "20 05 00 00");
             Put(o.extra, "00 00 00 00");
         }},
        {"GetCodeOption64UsesFreshBuffers",
         64,
         {Sent(), Sent(), Answer("09 AA 55 00 " + BlockBytes(4, 36) + " 99 99 99 99")},
         [](ISP_Command& c, Outputs& o) {
             WriteBlock(c);
             // The request goes out as the bare header, with none of kBlock carried over, and the
             // 32 output bytes are answer bytes 4 to 35; the 99 bytes after them are not taken.
             return c.GetCodeOption64(o.bytes.data());
         },
         RETURN_SUCCESS,
         {"wait 10", "wait 10", "W 03 AA 55 00 " + BlockBytes(4, 36), "W 09 AA 55 00", "R"},
         [](Outputs& o) { o.bytes = kBlock; }},
        {"GetCodeOption64HeaderMismatch",
         64,
         {Sent(), Answer("09 AA 55 01 " + BlockBytes(4, 36))},
         [](ISP_Command& c, Outputs& o) { return c.GetCodeOption64(o.bytes.data()); },
         RETURN_HEADER_FAILED,
         {"W 09 AA 55 00", "R"},
         {}},
        {"CheckDataUsesFreshBuffers",
         64,
         {Sent(), Sent(), Answer("0B AA 55 00 78 56 34 12")},
         [](ISP_Command& c, Outputs& o) {
             WriteBlock(c);
             // Also sends a bare header; the output is answer bytes 4 to 7.
             return c.CheckData(o.bytes.data());
         },
         RETURN_SUCCESS,
         {"wait 10", "wait 10", "W 03 AA 55 00 " + BlockBytes(4, 36), "W 0B AA 55 00", "wait 10",
          "R"},
         [](Outputs& o) { Put(o.bytes, "78 56 34 12"); }},
        {"CheckDataReadFails",
         64,
         {Sent(), ReadFails()},
         [](ISP_Command& c, Outputs& o) { return c.CheckData(o.bytes.data()); },
         RETURN_IN_FAILED,
         {"W 0B AA 55 00", "wait 10", "R!"},
         {}},
    };
}

// Raw reports: the given bytes go out unchanged, a read hands back the whole report, and the bool
// results are cast to int.
std::vector<CommandCase> RawReportCases() {
    return {
        {"WriteReport8",
         8,
         {Step::Set(Bytes("01 02 03 04 05 06 07 08"))},
         [](ISP_Command& c, Outputs&) {
             const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
             return static_cast<int>(c.WriteReport8(data));
         },
         kTrue,
         {"W 01 02 03 04 05 06 07 08"},
         {}},
        {"WriteReport8Refused",
         8,
         {SendFails()},
         [](ISP_Command& c, Outputs&) {
             const uint8_t data[8] = {};
             return static_cast<int>(c.WriteReport8(data));
         },
         kFalse,
         {"W! 00 00 00 00"},
         {}},
        {"WriteReport64",
         64,
         {Sent()},
         [](ISP_Command& c, Outputs&) {
             uint8_t data[64] = {};
             // Zeros in the first half and kBlock in the second, so the timeline shows the whole
             // 64-byte report.
             std::copy(kBlock.begin(), kBlock.end(), data + 32);
             return static_cast<int>(c.WriteReport64(data));
         },
         kTrue,
         {"W " + sim::HexBytes(std::vector<uint8_t>(32, 0)) + " " + BlockBytes(4, 36)},
         {}},
        {"ReadReport8",
         8,
         {Answer("00 00 00 00 FA 00 00 00")},
         [](ISP_Command& c, Outputs& o) { return static_cast<int>(c.ReadReport8(o.bytes.data())); },
         kTrue,
         {"R"},
         [](Outputs& o) { Put(o.bytes, "00 00 00 00 FA 00 00 00"); }},
        {"ReadReport8FailsLeavingBufferAlone",
         8,
         {ReadFails()},
         [](ISP_Command& c, Outputs& o) { return static_cast<int>(c.ReadReport8(o.bytes.data())); },
         kFalse,
         {"R!"},
         {}},
    };
}

// Builds a Run that sends the switch report through the command's link with the given chip index
// and text; the bool result becomes 1 or 0.
Run SwitchTo(int chipIndex, const char* text) {
    return [=](ISP_Command& c, Outputs&) {
        return static_cast<int>(ReturnBootMode(c.Link(), chipIndex, text, 0));
    };
}

// A 16-character hex text, in either letter case, replaces the whole report, even for chip index
// 6. Text of 15 or 17 characters, a non-hex pair or a signed pair leaves the default report, in
// which chip index 6 changes only the last byte. A 10 ms wait follows only a send that succeeded.
std::vector<CommandCase> SwitchReportCases() {
    // The report sent for chip index 0 when no usable text is given.
    const std::string defaultReport = "W AA 55 A5 5A FF 00 33 CC";
    return {
        {"ReturnBootModeDefault",
         8,
         {Sent()},
         SwitchTo(0, ""),
         kTrue,
         {defaultReport, "wait 10"},
         {}},
        {"ReturnBootModeChipIndexSix",
         8,
         {Sent()},
         SwitchTo(6, ""),
         kTrue,
         {"W AA 55 A5 5A FF 00 33 81", "wait 10"},
         {}},
        {"ReturnBootModeCustomText",
         8,
         {Sent()},
         SwitchTo(0, "0102030405060708"),
         kTrue,
         {"W 01 02 03 04 05 06 07 08", "wait 10"},
         {}},
        {"ReturnBootModeCustomTextMixedCase",
         8,
         {Sent()},
         SwitchTo(0, "aAbBcCdDeEfF0a1F"),
         kTrue,
         {"W AA BB CC DD EE FF 0A 1F", "wait 10"},
         {}},
        {"ReturnBootModeCustomTextReplacesChipSixByte",
         8,
         {Sent()},
         SwitchTo(6, "AA55A55AFF0033CC"),
         kTrue,
         {defaultReport, "wait 10"},
         {}},
        {"ReturnBootModeFifteenCharactersKeepDefault",
         8,
         {Sent()},
         SwitchTo(0, "010203040506070"),
         kTrue,
         {defaultReport, "wait 10"},
         {}},
        {"ReturnBootModeSeventeenCharactersKeepDefault",
         8,
         {Sent()},
         SwitchTo(0, "01020304050607080"),
         kTrue,
         {defaultReport, "wait 10"},
         {}},
        {"ReturnBootModeNonHexPairKeepsDefault",
         8,
         {Sent()},
         SwitchTo(0, "01020304050607G8"),
         kTrue,
         {defaultReport, "wait 10"},
         {}},
        {"ReturnBootModeSignedPairKeepsDefault",
         8,
         {Sent()},
         SwitchTo(6, "-1020304050607080"),
         kTrue,
         {"W AA 55 A5 5A FF 00 33 81", "wait 10"},
         {}},
        {"ReturnBootModeSendFailsWithoutWait",
         8,
         {SendFails()},
         SwitchTo(0, ""),
         kFalse,
         {"W! AA 55 A5 5A FF 00 33 CC"},
         {}},
    };
}

// Joins every group into one list; each case becomes its own test named by its name, so names must
// stay unique and made only of letters, digits and underscores.
std::vector<CommandCase> AllCases() {
    std::vector<CommandCase> all;
    // Each group function is called once, and its cases are appended in group order.
    for (auto part :
         {ShortSetCases, PolledSetCases, LongSetCases, RawReportCases, SwitchReportCases}) {
        std::vector<CommandCase> cases = part();
        all.insert(all.end(), cases.begin(), cases.end());
    }
    return all;
}

class CommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandTest, SendsWaitsAndJudgesAnswers) {
    const CommandCase& c = GetParam();
    // A scripted link of the case's report size; Found must give 1 before the script is loaded.
    test::ScriptedLink link(c.reportSize);
    ASSERT_EQ(link.Found(), 1);
    link.Device().Then(c.script);

    ISP_Command command;
    // Without this the command has no link, and the program stops, as the death test below shows.
    link.Attach(command);
    Outputs outputs = Untouched();
    const int result = c.run(command, outputs);
    // Copied in so that pollCount is compared along with the other outputs by Outputs' ==.
    outputs.pollCount = command.m_pollCount;

    // The expected outputs start from the same fill, then take the case's changes.
    Outputs expected = Untouched();
    if (c.expect) {
        c.expect(expected);
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(link.Device().Timeline(), c.timeline);
    EXPECT_EQ(outputs, expected);
    // The device must have recorded no errors while playing the script.
    EXPECT_THAT(link.Device().Errors(), ::testing::IsEmpty());
    EXPECT_EQ(link.Device().StepsLeft(), 0) << "the command stopped before the script's end";
}

INSTANTIATE_TEST_SUITE_P(AllCommands, CommandTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<CommandCase>& param) {
                             return param.param.name;
                         });

// With the real waiter, the time between a request and its answer is at least twice each
// requested wait (sleep, then spin).
TEST(CommandRealWait, PolledCommandWaitsAtLeastTwiceEachDelay) {
    test::ScriptedLink link(8);
    // Null makes the link use its real waiter, so the gaps between records are measured time.
    link.Link().SetWaiter(nullptr);
    link.Device().Then(
        {Sent(), Sent(), Answer("21 AA 55 00 F0 F0 F0 F0"), Answer("21 AA 55 00 00 0B 00 01")});
    ISP_Command command;
    link.Attach(command);
    uint8_t version[4] = {};
    ASSERT_EQ(command.GetFirmwareVersion2(version), RETURN_SUCCESS);

    const std::vector<ScriptedDevice::Record> records = link.Device().Records();
    // Two writes, the request and the poll, then the busy read and the final read.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_GE(records[1].atMs - records[0].atMs, 10.0);  // wait 5 before the poll
    EXPECT_GE(records[2].atMs - records[1].atMs, 20.0);  // wait 10 before each read
    EXPECT_GE(records[3].atMs - records[2].atMs, 20.0);
}

// The 64-byte buffers belong to the object and survive from one session to the next.
TEST(CommandState, FreshObjectStartsWithDefaultsAndZeroBuffers) {
    const ISP_Command command;
    // 0x2E7B is the VID of every chip row, and 0x7300 is row 0's PID.
    EXPECT_EQ(command.m_vid, 0x2E7B);
    EXPECT_EQ(command.m_pid, 0x7300);
    EXPECT_EQ(command.m_pollCount, 0);
    const std::vector<uint8_t> zeros(64, 0);
    // Both buffers start zeroed; commands then carry bytes through them from one call to the next,
    // as the long-set cases show.
    EXPECT_EQ(std::vector<uint8_t>(command.RequestBuffer(), command.RequestBuffer() + 64), zeros);
    EXPECT_EQ(std::vector<uint8_t>(command.AnswerBuffer(), command.AnswerBuffer() + 64), zeros);
}

// A command or session never given a link has no unit to talk to: whatever it is asked first,
// the program stops and says why, rather than reach some other unit.
TEST(CommandWithoutLinkDeathTest, StopsTheProgramNamingTheFault) {
    // Each death runs in a fresh run of the test binary rather than in a fork of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"a command",
         [] {
             ISP_Command command;
             uint8_t version[4] = {};
             static_cast<void>(command.GetFirmwareVersion(version));
         }},
        {"a raw report",
         [] {
             ISP_Command command;
             const uint8_t data[8] = {};
             static_cast<void>(command.WriteReport8(data));
         }},
        {"a session's stop", [] { IspSession().RequestStop(); }},
        {"a session's run",
         [] {
             IspSession session;
             std::vector<uint8_t> image(kSessionImageSize, 0xFF);
             SessionParams params;
             // params.image points into image, which lives until the lambda returns.
             params.image = image.data();
             RunSession(session, params);
         }},
    };
    for (const auto& [what, call] : cases) {
        // EXPECT_DEATH matches the message as a regular expression against what the dying process
        // writes to stderr; what names the case that failed.
        EXPECT_DEATH(call(), "an ISP command has no HID link") << what;
    }
}

}  // namespace
}  // namespace dorvel
