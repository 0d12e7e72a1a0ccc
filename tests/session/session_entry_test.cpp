// The handshake of each session kind: what ends a session before any flash is touched, with
// which log line, and which image and device versions choose which flow.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "isp/chip_table.h"
#include "session_bench.h"

namespace dorvel::test {
namespace {

using Setup = std::function<void(SessionBench&)>;

// Makes the report that a clean run sends as `role`/`code` misbehave.
Setup FaultOn(
    int row, Role role, uint8_t code, Fault fault, Setup before = [](SessionBench&) {}) {
    // A clean run with the same setup finds the report's index. The bench is rebuilt with the same
    // default seed, so the faulted run sends the same reports up to that point. If no report
    // matches, the index is 0 and no fault fires.
    const int index = FindReport(CleanRunNotes(row, before), role, code);
    return [=](SessionBench& bench) {
        before(bench);
        bench.Device().m_faultAt = index;
        bench.Device().m_fault = fault;
    };
}

// The host sets a signed value and the device holds an unsigned one. The cases below make them
// equal or one apart.
void EnableCheckData(SessionBench& bench, int32_t hostValue, uint32_t deviceValue) {
    bench.Session().SetCheckData(true, hostValue);
    bench.Device().m_checkData = deviceValue;
}

// The word goes little-endian into m_extra bytes 2 and 3, which the fake reports in its wide
// version answer.
void SetSecurityWord(SessionBench& bench, uint16_t word) {
    bench.Device().m_extra[2] = static_cast<uint8_t>(word & 0xFF);
    bench.Device().m_extra[3] = static_cast<uint8_t>(word >> 8);
}

struct EntryFailure {
    const char* name;
    int row;
    Setup setup;
    // An empty string is checked by its first character in the test below.
    const char* lastLog;  // "" when the session must end without a log line of its own
    // Set to 0 when the session must send nothing, as for a foreign device.
    int reportsAtMost;    // reports the device may see in all; -1: no limit
};

std::vector<EntryFailure> EntryFailures() {
    const char* kNotForChip = "Command Response :FW Version is not for this chip.  Failed!!";
    const char* kNotSupported = "Command Response :This FW Version. is not supported.  Failed!!";
    const char* kImageMismatch =
        "Command Response :FW Version in KR8 does not match that of USB Device.  Failed!!";
    // A refused switch report must end the session after that single report.
    return {
        {"SwitchRefusedCommon", 0, FaultOn(0, Role::kSwitch, 0, Fault::kFailSend),
         "Failed to return Kernel Mode!!", 1},
        {"SwitchRefusedTouchPanel", 6, FaultOn(6, Role::kSwitch, 0, Fault::kFailSend),
         "Failed to return Kernel Mode!!", 1},
        {"SwitchRefused32Bit", 9, FaultOn(9, Role::kSwitch, 0, Fault::kFailSend),
         "Failed to return Kernel Mode!!", 1},
        {"VersionUnread", 2, FaultOn(2, Role::kAnswer, 0x01, Fault::kFailRead),
         "Command In :Get Firmware Version (0x01) Failed!!", 3},
        {"VersionUnreadKR8M879", 16, FaultOn(16, Role::kAnswer, 0x01, Fault::kBadHeader),
         "Command Header :Get Firmware Version (0x01) Failed!!", 3},
        {"VersionUnreadTouchPanel", 6, FaultOn(6, Role::kAnswer, 0x21, Fault::kFailRead),
         "Command In :Get Firmware Version (0x21) Failed!!", -1},
        {"VersionUnread32Bit", 13, FaultOn(13, Role::kCommand, 0x01, Fault::kFailSend),
         "Command Out :Get Firmware Version (0x01) Failed!!", 2},
        {"VersionIdDiffers", 0, [](SessionBench& b) { b.Device().m_version[1] = 0x02; },
         kNotForChip, 3},
        {"VersionIdDiffersTouchPanel", 6, [](SessionBench& b) { b.Device().m_version[0] = 0x20; },
         kNotForChip, -1},
        {"Row9GetsRow10Chip", 9, [](SessionBench& b) { b.Device().m_version[3] = 2; }, kNotForChip,
         3},
        {"Row13ByteTwoDiffers", 13, [](SessionBench& b) { b.Device().m_version[2] = 1; },
         kNotForChip, 3},
        {"ImageVersionDiffers", 3,
         [](SessionBench& b) {
             // Writes a version different from the device's, at the offset that family 5's record
             // gives for this row.
             const uint8_t other[4] = {0x00, 0x04, 0x00, 0x01};
             b.StampImage(other, 5);
         },
         kImageMismatch, 3},
        {"ImageBytesZeroOneDifferKind8", 15,
         [](SessionBench& b) {
             const uint8_t other[4] = {0x00, 0x0C, 0x00, 0x00};
             b.StampImage(other, 18);
         },
         kImageMismatch, 3},
        {"UnstampedRefusedKind2", 2,
         [](SessionBench& b) {
             // This stamp pattern is refused here, while AcceptedVersions accepts the same bytes
             // on other rows.
             const uint8_t unstamped[4] = {0, 0, 0, 0x7F};
             b.StampImage(unstamped, 4);
         },
         kImageMismatch, 3},
        {"UnstampedNeedsVariant0", 1,
         [](SessionBench& b) {
             // A nonzero device variant makes the all-zero stamp a mismatch.
             b.Device().m_version[3] = 1;
             const uint8_t unstamped[4] = {0, 0, 0, 0};
             b.StampImage(unstamped, 3);
         },
         kImageMismatch, 3},
        {"UnstampedRefusedTouchPanel", 6,
         [](SessionBench& b) {
             const uint8_t unstamped[4] = {0, 0, 0, 0};
             b.StampImage(unstamped, 8);
         },
         kImageMismatch, -1},
        {"VariantWithoutFlowKind0", 0,
         [](SessionBench& b) {
             // The image is stamped with the device's own version, so the refusal comes from the
             // variant and not from a mismatch.
             b.Device().m_version[3] = 2;
             b.StampImage(b.Device().m_version, 2);
         },
         kNotSupported, 3},
        {"VariantWithoutFlowRow15", 15,
         [](SessionBench& b) {
             b.Device().m_version[3] = 1;
             b.StampImage(b.Device().m_version, 19);
         },
         kNotSupported, 3},
        {"VariantWithoutFlowKind10IsSilent", 12,
         [](SessionBench& b) {
             // Kinds 10 and 11 end here without a log line of their own, which the empty lastLog
             // expects.
             b.Device().m_version[3] = 1;
             b.StampImage(b.Device().m_version, 16);
         },
         "", 3},
        {"VariantWithoutFlowKind11IsSilent", 16,
         [](SessionBench& b) {
             b.Device().m_version[3] = 1;
             b.StampImage(b.Device().m_version, 20);
         },
         "", 3},
        // Variants that would name a family record past the last one.
        {"VariantPastTheFamiliesRow19", 19, [](SessionBench& b) { b.Device().m_version[3] = 1; },
         kNotSupported, 3},
        {"VariantPastTheFamiliesRow12", 12, [](SessionBench& b) { b.Device().m_version[3] = 8; },
         kNotSupported, 3},
        {"VariantPastTheFamiliesRow0", 0, [](SessionBench& b) { b.Device().m_version[3] = 0xFF; },
         kNotSupported, 3},
        {"ForeignTouchPanel", 6,
         [](SessionBench& b) {
             b.Params().vid = 0x1234;
             b.Params().pid = 0x7509;
         },
         "No ISP device is found for KR8M360!!", 0},
        {"EnterIspModeFails", 6, FaultOn(6, Role::kCommand, 0x20, Fault::kFailSend),
         "Command Out :Enter ISP Mode (0x20)  Failed!!", 2},
        {"CheckDataUnread", 9,
         FaultOn(9, Role::kAnswer, 0x0B, Fault::kFailRead,
                 [](SessionBench& b) { EnableCheckData(b, 0x12345678, 0x12345678); }),
         "Command In :Check Data(0x0B) Failed!!", 3},
        {"CheckDataDiffers", 17,
         [](SessionBench& b) { EnableCheckData(b, 0x12345678, 0x12345679); },
         "Command Response :Check Data fail. Failed!!", 3},
        {"Cs3Refused", 10, [](SessionBench& b) { SetSecurityWord(b, 0x55AA); }, kNotForChip, 3},
        {"Cs3RefusedKR32M32B", 14, [](SessionBench& b) { SetSecurityWord(b, 0x55AA); }, kNotForChip,
         3},
        {"KR32M82AtTheOtherLevel", 13,
         [](SessionBench& b) {
             // The same row with a different word and level 2 goes back to user mode in the test
             // below.
             SetSecurityWord(b, 0xA5A5);
             b.Params().codeSecurityLevel = 1;
         },
         "", 4},
        {"KR32M32BSecurityWordNotSent", 14, FaultOn(14, Role::kCommand, 0x03, Fault::kFailSend),
         "Command Out :Set Encryption Algorithm (0x03) Failed!!", 4},
    };
}

class EntryFailureTest : public testing::TestWithParam<EntryFailure> {};

// Every entry failure must report one failed result, close with the timing line, log its own line
// last, stay within its report bound, and leave the flash unerased with no stage shown.
TEST_P(EntryFailureTest, EndsWithItsLogLineAndNothingAfter) {
    const EntryFailure& failure = GetParam();
    SessionBench bench(failure.row);
    failure.setup(bench);
    bench.Run();
    EXPECT_EQ(bench.Results(), std::vector<int>{0});
    EXPECT_TRUE(bench.TotalTimeThenResultLast());
    const std::vector<std::string> logs = bench.Logs();
    // For silent endings, only the header line may appear, if it appears at all.
    if (*failure.lastLog == '\0') {
        // Only the session's header line, if it got that far.
        EXPECT_LE(logs.size(), 1u);
        if (!logs.empty()) {
            EXPECT_EQ(logs[0].rfind("----VID: ", 0), 0u);
        }
    } else {
        EXPECT_EQ(bench.LastLog(), failure.lastLog);
    }
    if (failure.reportsAtMost >= 0) {
        EXPECT_LE(bench.Device().Reports(), failure.reportsAtMost);
    }
    EXPECT_EQ(bench.Device().m_erases, 0);
    EXPECT_TRUE(bench.Stages().empty());
}

// Each case is named by its name field, so the names must be unique valid test names.
INSTANTIATE_TEST_SUITE_P(Handshake, EntryFailureTest, testing::ValuesIn(EntryFailures()),
                         [](const testing::TestParamInfo<EntryFailure>& param) {
                             return std::string(param.param.name);
                         });

TEST(Handshake, KR32M82AtTheOtherLevelIsSentBackToUserMode) {
    SessionBench bench(13);
    SetSecurityWord(bench, 0x5A5A);
    bench.Params().codeSecurityLevel = 2;
    bench.Run();
    EXPECT_EQ(bench.Results(), std::vector<int>{0});
    // Exactly one return to user mode is expected, and the result is still a failure.
    EXPECT_EQ(bench.Device().m_userModeReturns, 1);
}

TEST(Handshake, ForeignTouchPanelSendsNothing) {
    SessionBench bench(6);
    bench.Params().vid = 0x1234;
    bench.Params().pid = 0x7509;
    bench.Run();
    // The vid and pid do not match, so the session finds no device and sends no report at all.
    EXPECT_EQ(bench.Device().Reports(), 0);
    EXPECT_TRUE(bench.Logs() == std::vector<std::string>{"No ISP device is found for KR8M360!!"});
}

// Which flow a kind runs tells itself by the commands it sends: only the common sequence with
// Set Encryption Algorithm sends 0x03, only the X'tal check reads the options before the erase.
struct FlowProbe {
    bool encryption;
    bool optionsBeforeErase;
};

FlowProbe Probe(const std::vector<ReportNote>& notes) {
    // If no erase is sent, erase is 0 and options < erase is false, so the probe reads no X'tal
    // check.
    const int erase = FindReport(notes, Role::kCommand, 0x04);
    const int options = FindReport(notes, Role::kCommand, 0x09);
    return {FindReport(notes, Role::kCommand, 0x03) != 0, options != 0 && options < erase};
}

struct AcceptCase {
    const char* name;
    int row;
    uint8_t variant;
    bool unstamped;
    FlowProbe flow;
};

class AcceptedVersions : public testing::TestWithParam<AcceptCase> {};

TEST_P(AcceptedVersions, RunTheFlowOfTheKindAndVariant) {
    const AcceptCase& accept = GetParam();
    SessionBench bench(accept.row);
    const TargetChip& chip = g_targetChips[accept.row];
    // The variant goes in version byte 3, so FamilyIndex and the session both add it to the row's
    // base family.
    bench.Device().m_version[3] = accept.variant;
    const uint8_t unstamped[4] = {0x00, 0x00, 0x00, 0x7F};
    // The stamp is placed at the offset of the chosen family, whether it holds the device version
    // or the unstamped pattern.
    bench.StampImage(accept.unstamped ? unstamped : bench.Device().m_version,
                     chip.baseFamily + accept.variant);
    bench.Run();
    EXPECT_EQ(bench.Results(), std::vector<int>{1});
    EXPECT_EQ(bench.Session().m_chip.activeFamily, chip.baseFamily + accept.variant);
    // The session keeps its own active family, and the shared chip table must not change.
    EXPECT_EQ(chip.activeFamily, 0) << "the table stays as it is";
    const FlowProbe probe = Probe(bench.Device().m_notes);
    EXPECT_EQ(probe.encryption, accept.flow.encryption);
    EXPECT_EQ(probe.optionsBeforeErase, accept.flow.optionsBeforeErase);
}

const FlowProbe kXtalFlow{true, true};
const FlowProbe kKeepWordFlow{true, false};
const FlowProbe kKeepWordPlainFlow{false, false};

INSTANTIATE_TEST_SUITE_P(
    Handshake, AcceptedVersions,
    testing::Values(AcceptCase{"Kind0Variant1", 0, 1, false, kXtalFlow},
                    AcceptCase{"Kind0Unstamped", 0, 0, true, kXtalFlow},
                    AcceptCase{"Kind3Unstamped", 3, 0, true, kXtalFlow},
                    AcceptCase{"Kind1Variant0", 1, 0, false, kKeepWordFlow},
                    AcceptCase{"Kind1Unstamped", 1, 0, true, kKeepWordFlow},
                    AcceptCase{"Kind1Variant1", 1, 1, false, kKeepWordPlainFlow},
                    AcceptCase{"Kind4Variant0", 4, 0, false, kKeepWordPlainFlow},
                    AcceptCase{"Kind4Unstamped", 4, 0, true, kKeepWordFlow},
                    AcceptCase{"Kind7Variant0", 7, 0, false, kKeepWordPlainFlow},
                    AcceptCase{"Kind7Unstamped", 7, 0, true, kKeepWordFlow},
                    AcceptCase{"Kind5Variant0", 5, 0, false, kXtalFlow}),
    [](const testing::TestParamInfo<AcceptCase>& param) { return std::string(param.param.name); });

TEST(Handshake, Kind8ComparesOnlyBytesZeroAndOne) {
    SessionBench bench(19);
    // Bytes 2 and 3 of this stamp are arbitrary, yet the run succeeds because only bytes 0 and 1
    // are compared.
    const uint8_t stamp[4] = {0x00, 0x0B, 0x42, 0x99};
    bench.StampImage(stamp, 22);
    bench.Run();
    EXPECT_EQ(bench.Results(), std::vector<int>{1});
}

TEST(Handshake, Kind11ReadsTheStampAtAByteOffset) {
    SessionBench bench(16);
    const uint8_t wordStamp[4] = {0x00, 0x0C, 0x00, 0x00};
    // The stamp where a word address would put it is not looked at.
    std::copy(wordStamp, wordStamp + 4, bench.Image() + 2 * 0x3404);
    bench.Image()[0x3404 + 1] = 0x0D;
    bench.SnapshotImage();
    bench.Run();
    EXPECT_EQ(bench.Results(), std::vector<int>{0});
    EXPECT_EQ(bench.LastLog(),
              "Command Response :FW Version in KR8 does not match that of USB Device.  Failed!!");
}

TEST(Handshake, ACustomSwitchCommandReplacesTheDefaultReport) {
    const struct {
        int row;
        const char* command;
        std::vector<uint8_t> sent;
    } cases[] = {
        {0, "0102030405060708", {1, 2, 3, 4, 5, 6, 7, 8}},
        {0, "010203040506070", {0xAA, 0x55, 0xA5, 0x5A, 0xFF, 0x00, 0x33, 0xCC}},
        {0, "01020304050607080", {0xAA, 0x55, 0xA5, 0x5A, 0xFF, 0x00, 0x33, 0xCC}},
        {6, "", {0xAA, 0x55, 0xA5, 0x5A, 0xFF, 0x00, 0x33, 0x81}},
    };
    for (const auto& each : cases) {
        SessionBench bench(each.row);
        bench.Params().checkDeviceCmd = each.command;
        bench.Run();
        // An assert stops the loop at the first case that did not send exactly one switch report.
        ASSERT_EQ(bench.Device().m_switchReports.size(), 1u) << each.command;
        EXPECT_EQ(bench.Device().m_switchReports[0], each.sent) << each.command;
    }
}

TEST(Handshake, TheHeaderLineShowsIdsAndUnitNumber) {
    SessionBench bench(12);
    bench.Params().unitNumber = 7;
    bench.Run();
    ASSERT_FALSE(bench.Logs().empty());
    // VID and PID appear in uppercase hex, and unit 7 is padded to three digits as 007.
    EXPECT_EQ(bench.Logs()[0], "----VID: 2E7B  PID: 7B00-----  No. 007");
}

}  // namespace
}  // namespace dorvel::test
