// What each flow does when the chip does not play along: the failures the flows detect
// themselves, the steps where they go on, and what they leave in the image buffer.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "isp/chip_table.h"
#include "isp/flows.h"
#include "session_bench.h"

namespace dorvel::test {
namespace {

using Setup = std::function<void(SessionBench&)>;

// The variant goes into both the device's version byte 3 and the image stamp, whose family number
// is the row's base family plus the variant. So for variant 1 the stamp names baseFamily + 1 and
// the device reports a matching version.
void UseVariant(SessionBench& bench, uint8_t variant) {
    bench.Device().m_version[3] = variant;
    bench.StampImage(bench.Device().m_version,
                     g_targetChips[bench.Params().chipRow].baseFamily + variant);
}

// Aims a fault at the nth report of a clean run that matches `pick`.
Setup FaultAt(int row, Setup before, std::function<bool(const ReportNote&)> pick, Fault fault,
              int nth = 1) {
    // Indexes come from the report notes of a clean run with `before` already applied. The faulted
    // run therefore counts its reports the same way, up to the report the fault is aimed at.
    const std::vector<ReportNote> notes = CleanRunNotes(row, before);
    int index = 0;
    // `nth` drops only on a match, and the loop ends once an index is set. For example,
    // `Is(Role::kBlock)` with nth 7 gives the seventh block of the clean run. If fewer than nth
    // reports match, index stays 0.
    for (size_t i = 0; i < notes.size() && index == 0; ++i) {
        if (pick(notes[i]) && --nth == 0) {
            // The index is 1-based, the numbering that `m_faultAt` takes.
            index = static_cast<int>(i) + 1;
        }
    }
    // Captures by value, so the returned Setup keeps `before`, the index and the fault after
    // FaultAt returns. `before` runs first, so the faulted bench starts from the same state as the
    // clean run the index came from.
    return [=](SessionBench& bench) {
        before(bench);
        bench.Device().m_faultAt = index;
        bench.Device().m_fault = fault;
    };
}

// Leaves the bench as it is built for the row.
const Setup kPlain = [](SessionBench&) {};
// Stamps the image and the device with variant 1, as UseVariant describes.
const Setup kVariant1 = [](SessionBench& b) { UseVariant(b, 1); };

// `code` defaults to 0, so `Is(Role::kPlainRead)` matches only plain reads whose code is 0.
std::function<bool(const ReportNote&)> Is(Role role, uint8_t code = 0) {
    return [=](const ReportNote& note) { return note.role == role && note.code == code; };
}

// Block addresses are in words: block 0x0FFC covers flash byte 2 * 0x0FFC = 0x1FF8. That is the
// byte the OptionWordNotSent case flips.
std::function<bool(const ReportNote&)> BlockAt(uint16_t word) {
    return
        [=](const ReportNote& note) { return note.role == Role::kBlock && note.address == word; };
}

// Copies only the first 8 bytes of the device's option block, whatever OptionBlockSize is. It then
// replaces bits 0x30 of byte 6 and writes the bytes back through SetOptions. For example, byte
// 0x3F with bits 0x10 becomes 0x1F.
void SetXtalBits(SessionBench& bench, uint8_t bits) {
    std::vector<uint8_t> options(
        bench.Device().m_flash.begin() + static_cast<long>(bench.Device().OptionBlockOffset()),
        bench.Device().m_flash.begin() + static_cast<long>(bench.Device().OptionBlockOffset() + 8));
    options[6] = static_cast<uint8_t>((options[6] & ~0x30) | bits);
    bench.Device().SetOptions(options);
}

// Takes the whole option block and clears bits 0x42 of the chosen byte, so 0xFF becomes 0xBD. The
// cases that use this expect the "Security bit is Enabled" line and success.
void LockOptions(SessionBench& bench, size_t securityByte) {
    const FakeLoader& device = bench.Device();
    std::vector<uint8_t> options(
        device.m_flash.begin() + static_cast<long>(device.OptionBlockOffset()),
        device.m_flash.begin() +
            static_cast<long>(device.OptionBlockOffset() + device.OptionBlockSize()));
    // The mask applies to `securityByte` only: 6 for the option block of row 2, 14 for the option
    // pages of rows 15 and 12.
    options[securityByte] = static_cast<uint8_t>(options[securityByte] & ~0x42);
    bench.Device().SetOptions(options);
}

// One flow run: its row, the bench preparation, the expected log lines and whether it must end in
// result 1.
struct FlowCase {
    const char* name;
    int row;
    Setup setup;
    // The test drops the first logged line before comparing, so this list starts with the flow's
    // own lines.
    std::vector<std::string> logs;  // after the header line
    bool result;
};

// Turns a braced list of literals into the vector<string> that FlowCase::logs compares against.
std::vector<std::string> L(std::initializer_list<const char*> lines) {
    return {lines.begin(), lines.end()};
}

// Each case changes one thing on the device, the image or the sink. It lists the exact log lines
// the flow must write after the header, and whether the flow still succeeds.
std::vector<FlowCase> FlowCases() {
    const char* kErase = "Chip Erase OK!!";
    const char* kBlank = "Blank Check OK!!";
    const char* kProgram = "Program OK!!";
    const char* kVerify = "Data Verify OK!!";
    const char* kOpen = "Security bit is disable. Code Option will be updated!!";
    const char* kLocked = "Security bit is Enabled. Code Option can not be updated!!";
    return {
        {"XtalAnsweredNo",
         0,
         [](SessionBench& b) {
             // The device's X'tal bits become 0x10, and the image's byte 6 of the option word gets
             // 0x20 in the same bits, so the two disagree. The sink then answers no to the
             // question, and the flow logs nothing after the header.
             SetXtalBits(b, 0x10);
             // Word address 0x27FC times 2 gives the image byte offset of the option word. Byte 6
             // is the byte SetXtalBits edits on the device.
             b.Image()[2 * 0x27FC + 6] =
                 static_cast<uint8_t>((b.Image()[2 * 0x27FC + 6] & ~0x30) | 0x20);
             // The snapshot is taken after the edit, so the image the bench compares against
             // already holds it.
             b.SnapshotImage();
             // Answers no to the X'tal mismatch question.
             b.Sink().m_xtalAnswer = false;
         },
         {},
         false},
        {"BlankCheckDiffers", 0, [](SessionBench& b) { b.Device().m_blankOverride = 0x1234; },
         L({kErase, "Blank Check Failed!!"}), false},
        {"BlankCheckDiffersTouchPanel", 6, [](SessionBench& b) { b.Device().m_blankOverride = 1; },
         L({kErase, "Blank Check Failed!!"}), false},
        {"BlankCheckDiffersKR8M864B", 12, [](SessionBench& b) { b.Device().m_blankOverride = 1; },
         L({kErase, "Blank Check Failed!!"}), false},
        {"BlankCheckDiffers32Bit", 9, [](SessionBench& b) { b.Device().m_blankOverride = 1; },
         L({"Blank Check Failed!!"}), false},
        {"BlankReportUnread32Bit", 17, FaultAt(17, kPlain, Is(Role::kPlainRead), Fault::kFailRead),
         L({"Blank Check Failed!!"}), false},
        {"BlockNotSent", 0, FaultAt(0, kPlain, Is(Role::kBlock), Fault::kFailSend, 7),
         L({kErase, kBlank, "Program Failed!!"}), false},
        {"BlockNotSentTouchPanel", 6, FaultAt(6, kPlain, Is(Role::kBlock), Fault::kFailSend),
         L({kErase, kBlank, "Program Failed!!"}), false},
        {"BlockNotSent32Bit", 14, FaultAt(14, kPlain, Is(Role::kBlock), Fault::kFailSend, 480),
         L({"Program Failed!!"}), false},
        {"BlockNotSentKR8M879", 16, FaultAt(16, kPlain, Is(Role::kBlock), Fault::kFailSend),
         L({"Code Option Data Verify OK!!", "Program Failed!!"}), false},
        {"NoAcknowledgeInThreeReads", 6, [](SessionBench& b) { b.Device().m_ackMisses = 3; },
         L({kErase, kBlank}), false},
        {"AcknowledgeOnTheThirdRead", 6, [](SessionBench& b) { b.Device().m_ackMisses = 2; },
         L({kErase, kBlank, kProgram, kVerify}), true},
        {"OptionsReadBackDiffer", 0,
         [](SessionBench& b) {
             // The device drops option writes while the image's option byte is flipped. The
             // read-back then differs, and the flow logs "Update Code Option failed!!" yet goes on
             // to verify and succeed.
             b.Device().m_ignoreOptionWrites = true;
             b.Image()[2 * 0x27FC] ^= 0x01;
             b.SnapshotImage();
         },
         L({kErase, kBlank, kProgram, "Update Code Option failed!!", kVerify}), true},
        {"OptionsReadBackDifferTouchPanel", 6,
         [](SessionBench& b) {
             b.Device().m_ignoreOptionWrites = true;
             // The touch-panel row keeps its option word at word 0x3FFC. Byte 7 is flipped here.
             b.Image()[2 * 0x3FFC + 7] ^= 0x01;
             b.SnapshotImage();
         },
         L({kErase, kBlank, kProgram, "Update Code Option failed!!", kVerify}), true},
        {"SecurityBitsSet", 2, [](SessionBench& b) { LockOptions(b, 6); },
         L({kErase, kBlank, kProgram, kLocked, kVerify}), true},
        {"VerifyDiffers", 0, [](SessionBench& b) { b.Device().m_flash[3] ^= 0x40; },
         L({kErase, kBlank, kProgram, "Data Verify Failed!!"}), false},
        {"VerifyDiffersTouchPanel", 6, [](SessionBench& b) { b.Device().m_flash[0] ^= 0x40; },
         L({kErase, kBlank, kProgram, "Data Verify Failed!!"}), false},
        {"VerifyDiffersNoOption", 8, [](SessionBench& b) { b.Device().m_flash[15] ^= 0x40; },
         L({kErase, kBlank, kProgram, "Data Verify Failed!!"}), false},
        {"VerifyDiffersOptionPage", 19, [](SessionBench& b) { b.Device().m_flash[1] ^= 0x40; },
         L({kProgram, "Data Verify Failed!!"}), false},
        {"VerifyDiffersKR8M864B", 12, [](SessionBench& b) { b.Device().m_checksumSkew = 1; },
         L({kErase, kBlank, kProgram, "Data Verify Failed!!"}), false},
        {"VerifyDiffersKR8M879", 16, [](SessionBench& b) { b.Device().m_checksumSkew = 1; },
         L({"Code Option Data Verify OK!!", kProgram, "Data Verify Failed!!"}), false},
        {"VerifyDiffers32Bit", 11, [](SessionBench& b) { b.Device().m_checksumSkew = 1; },
         L({kBlank, kProgram, "Data Verify Failed!!"}), false},
        {"VerifyReportUnread32Bit", 13, FaultAt(13, kPlain, Is(Role::kPlainRead), Fault::kFailRead),
         L({kProgram, "Data Verify Failed!!"}), false},
        {"OptionPageNotBlank", 8,
         [](SessionBench& b) {
             // Variant 1 makes row 8 write its option page. The overridden page blank result makes
             // the page's blank check fail after the flow reports the options open.
             UseVariant(b, 1);
             b.Device().m_pageBlankOverride = 0xFE01;
         },
         L({kErase, kBlank, kProgram, kOpen, "Code Option Blank Check Failed!!"}), false},
        {"OptionPageNotBlankKR8M864B", 12,
         [](SessionBench& b) { b.Device().m_pageBlankOverride = 0; },
         L({kErase, kBlank, kProgram, kOpen, "Code Option Blank Check Failed!!"}), false},
        {"OptionPageReportNotSent", 8, FaultAt(8, kVariant1, BlockAt(0x0F08), Fault::kFailSend),
         L({kErase, kBlank, kProgram, kOpen, "Code Option Blank Check OK!!",
            "Code Option Program Failed!!", "Code Option Data Verify Failed!!"}),
         false},
        {"OptionPageReportNotSentKR8M864B", 12,
         FaultAt(12, kPlain, BlockAt(0x3F20), Fault::kFailSend),
         L({kErase, kBlank, kProgram, kOpen, "Code Option Blank Check OK!!",
            "Code Option Program Failed!!", "Code Option Data Verify Failed!!"}),
         false},
        // The option word report goes on without a line of its own; the page verify decides.
        {"OptionWordNotSent", 15,
         FaultAt(
             15, [](SessionBench& b) { b.Device().m_flash[0x1FF8] ^= 0xFF; }, BlockAt(0x0FFC),
             Fault::kFailSend),
         L({kProgram, kOpen, "Code Option Data Verify Failed!!"}), false},
        {"OptionWordNotSentRow8", 8, FaultAt(8, kVariant1, BlockAt(0x0FFC), Fault::kFailSend),
         L({kErase, kBlank, kProgram, kOpen, "Code Option Blank Check OK!!",
            "Code Option Data Verify Failed!!"}),
         false},
        {"OptionPageSumDiffers", 19, [](SessionBench& b) { b.Device().m_pageSumOverride = 7; },
         L({kProgram, kOpen, "Code Option Data Verify Failed!!"}), false},
        {"OptionPageSecured", 15, [](SessionBench& b) { LockOptions(b, 14); },
         L({kProgram, kLocked, kVerify}), true},
        {"OptionPageSecuredKR8M864B", 12, [](SessionBench& b) { LockOptions(b, 14); },
         L({kErase, kBlank, kProgram, kLocked, kVerify}), true},
        {"KR8M879OptionsReadBackDiffer",
         16,
         [](SessionBench& b) { b.Device().m_ignoreOptionWrites = true; },
         {},
         false},
        {"ReturnUserModeNotSent", 0, FaultAt(0, kPlain, Is(Role::kCommand, 0x07), Fault::kFailSend),
         L({kErase, kBlank, kProgram, kVerify, "Reset Failed!!"}), false},
        {"ReturnUserModeNotSent32Bit", 18,
         FaultAt(18, kPlain, Is(Role::kCommand, 0x07), Fault::kFailSend),
         L({kBlank, kProgram, kVerify, "Reset Failed!!"}), false},
        {"ReturnUserModeNotSentOptionPage", 19,
         FaultAt(19, kPlain, Is(Role::kCommand, 0x07), Fault::kFailSend),
         L({kProgram, kOpen, "Code Option Data Verify OK!!", kVerify, "Reset Failed!!"}), false},
        {"ReturnUserModeNotSentTouchPanel", 6,
         FaultAt(6, kPlain, Is(Role::kCommand, 0x27), Fault::kFailSend),
         L({kErase, kBlank, kProgram, kVerify, "Command Out :Return User Mode (0x27) Failed!!"}),
         false},
        // The first option read of the X'tal check goes on without the question.
        {"FirstOptionReadFails", 0, FaultAt(0, kPlain, Is(Role::kAnswer, 0x09), Fault::kFailRead),
         L({"Command In :Get Code Option (0x09) Failed!!", kErase, kBlank, kProgram, kVerify}),
         true},
        // In the polled set the same failure ends the flow.
        {"FirstOptionReadFailsTouchPanel", 6,
         FaultAt(6, kPlain, Is(Role::kAnswer, 0x29), Fault::kFailRead),
         L({"Command In :Get Code Option (0x29) Failed!!"}), false},
    };
}

// Runs each FlowCase from FlowCases() as its own named test.
class FlowFailure : public testing::TestWithParam<FlowCase> {};

// Checks for exactly one result equal to the case's outcome, with the total time reported before
// it. It also checks the exact log after the header and the bench guards around the image.
TEST_P(FlowFailure, LogsItsLinesAndEndsAsSpecified) {
    const FlowCase& flowCase = GetParam();
    SessionBench bench(flowCase.row);
    flowCase.setup(bench);
    bench.Run();
    EXPECT_EQ(bench.Results(), std::vector<int>{flowCase.result ? 1 : 0});
    EXPECT_TRUE(bench.TotalTimeThenResultLast());
    std::vector<std::string> logs = bench.Logs();
    // Erasing `begin()` of an empty vector is undefined, so the test must stop here first.
    ASSERT_FALSE(logs.empty());
    logs.erase(logs.begin());
    EXPECT_EQ(logs, flowCase.logs);
    EXPECT_TRUE(bench.GuardsIntact());
    if (flowCase.result) {
        // A successful flow must have returned the chip to user mode exactly once.
        EXPECT_EQ(bench.Device().m_userModeReturns, 1);
    }
}

// Names each instance after its case, so a failure names the flow and the fault directly.
INSTANTIATE_TEST_SUITE_P(Flows, FlowFailure, testing::ValuesIn(FlowCases()),
                         [](const testing::TestParamInfo<FlowCase>& param) {
                             return std::string(param.param.name);
                         });

// Runs the same row twice: once with equal X'tal bits, once with bits that differ and the sink's
// default answer. The differing run must ask exactly the one question and still succeed. Its logs
// and its count of device reports must be the same as the equal run's.
TEST(Flows, XtalAnsweredYesGoesOnAsWithEqualBits) {
    SessionBench equal(0);
    equal.Run();
    SessionBench differ(0);
    SetXtalBits(differ, 0x10);
    differ.Image()[2 * 0x27FC + 6] =
        static_cast<uint8_t>((differ.Image()[2 * 0x27FC + 6] & ~0x30) | 0x20);
    differ.SnapshotImage();
    differ.Run();
    EXPECT_EQ(differ.Questions(),
              std::vector<std::string>{
                  "X'tal setting in code option does not match!! Do you want to continue?"});
    EXPECT_EQ(differ.Results(), std::vector<int>{1});
    EXPECT_EQ(differ.Logs(), equal.Logs());
    EXPECT_EQ(differ.Device().Reports(), equal.Device().Reports());
}

// Touch-panel row with mismatched X'tal bits and the answer no. It expects one question, result 0,
// no erase and no report with command 0x23.
TEST(Flows, XtalAnsweredNoTouchesNothing) {
    SessionBench bench(6);
    SetXtalBits(bench, 0x10);
    bench.Image()[2 * 0x3FFC + 6] =
        static_cast<uint8_t>((bench.Image()[2 * 0x3FFC + 6] & ~0x30) | 0x20);
    bench.Sink().m_xtalAnswer = false;
    bench.Run();
    EXPECT_EQ(bench.Results(), std::vector<int>{0});
    EXPECT_EQ(bench.Questions().size(), 1u);
    EXPECT_EQ(bench.Device().m_erases, 0);
    EXPECT_EQ(FindReport(bench.Device().m_notes, Role::kCommand, 0x23), 0);
}

// Calls each flow function directly with a null image. Each must return false without a sink event
// or a device report.
TEST(Flows, EveryFlowRefusesAMissingImageWithoutAWord) {
    const struct {
        SessionFlow flow;
        int row;
    } flows[] = {
        {ProgramWithXtalCheck, 0}, {ProgramKeepOptionWord, 1}, {ProgramKeepOptionWordPlain, 4},
        {ProgramNoOption, 8},      {ProgramOptionPage, 15},    {ProgramTouchPanel, 6},
        {Program32Bit, 9},         {Program64Byte8Bit, 12},    {Program8051, 16}};
    for (const auto& each : flows) {
        SessionBench bench(each.row);
        bench.Params().image = nullptr;
        EXPECT_FALSE(each.flow(bench.Session(), bench.Params()));
        EXPECT_TRUE(bench.Sink().m_events.empty());
        EXPECT_EQ(bench.Device().Reports(), 0);
    }
    SessionBench session(0);  // the session itself stops before reading a stamp from nothing
    session.Params().image = nullptr;
    // Through the whole session the same null image still yields exactly one result, 0.
    session.Run();
    EXPECT_EQ(session.Results(), std::vector<int>{0});
}

// For rows 1 and 4, the device's first two option bytes are inverted so that they differ from the
// image. The flow must copy exactly those two bytes into the image, and no other image byte may
// change.
TEST(Flows, KeepOptionWordTakesTheDevicesFirstTwoOptionBytesIntoTheImage) {
    for (const int row : {1, 4}) {
        SessionBench bench(row);
        if (row == 4) {
            // Family 6 with an all-zero version stamp, as the comment below names it.
            const uint8_t unstamped[4] = {0, 0, 0, 0};
            bench.StampImage(unstamped, 6);  // unstamped: the keeping flow with encryption
        }
        // The same offset indexes the image and the device flash, since both hold the chip's flash
        // layout.
        const size_t options = bench.Device().OptionBlockOffset();
        std::vector<uint8_t> device(bench.Image() + options, bench.Image() + options + 8);
        device[0] = static_cast<uint8_t>(~device[0]);
        device[1] = static_cast<uint8_t>(~device[1]);
        device[6] |= 0x02;
        bench.Device().SetOptions(device);
        bench.Run();
        EXPECT_EQ(bench.Results(), std::vector<int>{1});
        EXPECT_EQ(bench.ImageChanges(), (std::vector<size_t>{options, options + 1}));
        EXPECT_EQ(bench.Image()[options], device[0]);
        EXPECT_EQ(bench.Image()[options + 1], device[1]);
    }
}

// Device option bytes 0xB0 + i, with bytes 11 and 14 set apart, merge into the 16 image bytes at
// 0x7FF0. Bytes 0 to 10, 12 and 13 come from the device, and 14 and 15 stay as the image had them.
// Only 0x7FF0 to 0x7FFD may change.
TEST(Flows, KR8M864BMergesTheDevicesOptionBytesIntoTheImage) {
    SessionBench bench(12);
    std::vector<uint8_t> device(16);
    for (size_t i = 0; i < device.size(); ++i) {
        device[i] = static_cast<uint8_t>(0xB0 + i);
    }
    device[11] = 0x3D;  // low bits 01
    device[14] = 0x02;  // security bit clear of the lock: open
    bench.Device().SetOptions(device);
    // Image offset 0x7FFB is byte 11 of the option block at 0x7FF0.
    bench.Image()[0x7FFB] = 0x86;
    bench.SnapshotImage();
    const std::vector<uint8_t> before = bench.ImageBefore();
    bench.Run();
    EXPECT_EQ(bench.Results(), std::vector<int>{1});
    const uint8_t* block = bench.Image() + 0x7FF0;
    for (int i = 0; i <= 10; ++i) {
        EXPECT_EQ(block[i], device[static_cast<size_t>(i)]) << i;
    }
    // Image 0x86 keeps its upper six bits and takes the device's low bits 01: (0x86 & ~0x03) |
    // (0x3D & 0x03) = 0x84 | 0x01 = 0x85.
    EXPECT_EQ(block[11], 0x85);
    EXPECT_EQ(block[12], device[12]);
    EXPECT_EQ(block[13], device[13]);
    EXPECT_EQ(block[14], before[0x7FFE]);
    EXPECT_EQ(block[15], before[0x7FFF]);
    for (const size_t changed : bench.ImageChanges()) {
        EXPECT_TRUE(changed >= 0x7FF0 && changed <= 0x7FFD) << changed;
    }
    // The page the chip holds is the merged one.
    EXPECT_TRUE(std::equal(bench.Image() + 0x7E00, bench.Image() + 0x8000,
                           bench.Device().m_flash.begin() + 0x7E00));
}

// One row, with the bytes 11 and 14 that its option word must hold after the merge.
struct MergeCase {
    int row;
    uint8_t byte11;
    uint8_t byte14;
};

// The option block starts at 0x1FF0, so image offsets 0x1FF8 + 3 and + 6 are block bytes 11 and
// 14. Word byte 2 is block byte 10. The image itself must not change, and only the chip receives
// the merged word. Row 8 changes only the lowest bit of byte 11 here (0xA5 to 0xA4) and keeps
// image byte 14. Rows 15 and 19 take bits from both sides.
TEST(Flows, OptionPageBlockMergesBytes11And14ByRow) {
    // Image byte 11 = 0xA5 and 14 = 0x5A; device byte 11 = 0x3C and 14 = 0xC3 (open).
    const MergeCase cases[] = {{8, 0xA4, 0x5A}, {15, 0xBC, 0xCA}, {19, 0xBC, 0xCA}};
    for (const MergeCase& each : cases) {
        SessionBench bench(each.row);
        if (each.row == 8) {
            // Row 8 needs variant 1 to write its option page, as in the FlowCases rows that use
            // kVariant1.
            UseVariant(bench, 1);
        }
        std::vector<uint8_t> device(16);
        for (size_t i = 0; i < device.size(); ++i) {
            device[i] = static_cast<uint8_t>(0x10 + i);
        }
        device[11] = 0x3C;
        device[14] = 0xC3;
        bench.Device().SetOptions(device);
        bench.Image()[0x1FF8 + 3] = 0xA5;
        bench.Image()[0x1FF8 + 6] = 0x5A;
        bench.SnapshotImage();
        bench.Run();
        EXPECT_EQ(bench.Results(), std::vector<int>{1}) << each.row;
        const uint8_t* word = bench.Device().m_flash.data() + 0x1FF8;
        EXPECT_EQ(word[2], device[10]) << each.row;
        EXPECT_EQ(word[3], each.byte11) << each.row;
        EXPECT_EQ(word[6], each.byte14) << each.row;
        EXPECT_EQ(word[0], bench.Image()[0x1FF8]) << each.row;
        // The merge goes only to the chip, so the image buffer stays exactly as snapshotted.
        EXPECT_TRUE(bench.ImageChanges().empty());
        if (each.row == 8) {
            // Boot page, then the device's first option bytes.
            const std::vector<uint8_t> page = MakeTestBootPage();
            EXPECT_TRUE(
                std::equal(page.begin(), page.end(), bench.Device().m_flash.begin() + 0x1E00));
            EXPECT_TRUE(std::equal(device.begin(), device.begin() + 8,
                                   bench.Device().m_flash.begin() + 0x1FF0));
        } else {
            // Rows 15 and 19 write the option word without erasing the page first.
            EXPECT_EQ(bench.Device().m_pageErases, 0);
        }
    }
}

}  // namespace
}  // namespace dorvel::test
