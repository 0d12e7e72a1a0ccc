// The boot loaders answer the host's command sets: echoed headers, status words, the data each
// command reads, and the refusals of a chip that is asked for something it cannot do.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "sim/boot_loader.h"
#include "sim_rig.h"

namespace dorvel::sim::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Four zero bytes passed to the password compare commands; these rigs set no password in
// SimSettings, and every test asserts that the comparison succeeds.
constexpr uint8_t kNoPassword[4] = {};

// Copies size bytes starting at offset, with no bounds check, so offset + size must stay within
// bytes. For example, Slice(image, at, 8) yields the eight bytes at the code-option position.
Bytes Slice(const std::vector<uint8_t>& bytes, size_t offset, size_t size) {
    return {bytes.begin() + static_cast<long>(offset),
            bytes.begin() + static_cast<long>(offset + size)};
}

// Unpacks each word lowest byte first. For example, 0x11223344 becomes 44 33 22 11, so words read
// back compare directly against image bytes in flash order.
Bytes WordsToBytes(const uint32_t* words, int count) {
    Bytes bytes;
    for (int k = 0; k < count; ++k) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<uint8_t>(words[k] >> (8 * i)));
        }
    }
    return bytes;
}

// Walks the reports newest first and returns the most recent kCommand one. If there is none, it
// returns a default-constructed report.
ReceivedReport LastCommand(const SimChipState& state) {
    for (auto it = state.reports.rbegin(); it != state.reports.rend(); ++it) {
        if (it->kind == ReportKind::kCommand) {
            return *it;
        }
    }
    return {};
}

// ---- Firmware version ----

TEST(Exchange, VersionOfTheShortSetsComesFromTheImageStamp) {
    // row indexes g_targetChips, and variant is both stamped into the image by MakeImage and
    // expected back as the fourth version byte.
    struct Case {
        int row;
        uint8_t variant;
    };
    for (const Case& c : {Case{0, 1}, Case{3, 0}, Case{12, 0}, Case{16, 0}, Case{8, 1}}) {
        SCOPED_TRACE(g_targetChips[c.row].name);
        SimRig rig(c.row, MakeImage(c.row, 1, c.variant));
        ASSERT_EQ(rig.Discover(), 1);
        uint8_t version[4] = {};
        ASSERT_EQ(rig.Isp().GetFirmwareVersion(version), RETURN_SUCCESS);
        const TargetChip& chip = g_targetChips[c.row];
        // The first two bytes come from the chip table's versionId and the third is always zero,
        // so only the fourth depends on the image.
        EXPECT_EQ(Bytes(version, version + 4),
                  (Bytes{chip.versionId[0], chip.versionId[1], 0, c.variant}));
    }
}

TEST(Exchange, PolledVersionAfterEnterIspMode) {
    SimSettings settings;
    // The loader answers busy twice before it answers ready; m_pollCount records how many status
    // polls EnterIspMode needed.
    settings.busyPolls = 2;
    SimRig rig(6, MakeImage(6, 1), settings);
    ASSERT_EQ(rig.Discover(), 1);
    ISP_Command& isp = rig.Isp();
    ASSERT_EQ(isp.EnterIspMode(), RETURN_SUCCESS);
    EXPECT_EQ(isp.m_pollCount, 2);
    uint8_t version[4] = {};
    // The polled set's version command only works after EnterIspMode (see the refusal cases
    // below), so the order of these two calls matters.
    ASSERT_EQ(isp.GetFirmwareVersion2(version), RETURN_SUCCESS);
    EXPECT_EQ(Bytes(version, version + 4), (Bytes{0x00, 0x07, 0x00, 0x00}));
}

TEST(Exchange, WideVersionCarriesTheExtraWordAndSecurityWord) {
    SimSettings settings;
    settings.securityWord = 0x5A5A;
    // The extra setting supplies the first two bytes of the second output and securityWord the
    // last two. Both of its bytes are equal, so their order is not checked here.
    settings.extra = std::array<uint8_t, 2>{0x12, 0x34};
    SimRig rig(10, MakeImage(10, 1), settings);
    ASSERT_EQ(rig.Discover(), 1);
    uint8_t version[4] = {};
    uint8_t extra[4] = {};
    ASSERT_EQ(rig.Isp().GetFirmwareVersion64(version, extra), RETURN_SUCCESS);
    EXPECT_EQ(Bytes(version, version + 4), (Bytes{0x20, 0x01, 0x00, 0x02}));
    EXPECT_EQ(Bytes(extra, extra + 4), (Bytes{0x12, 0x34, 0x5A, 0x5A}));
}

TEST(Exchange, DefaultSecurityWordIsTheChipsCs0) {
    struct Case {
        int row;
        uint16_t word;
    };
    // With no securityWord setting, each unit starts from a per-chip default: 0xFFFF on some rows
    // and 0x0000 on others.
    for (const Case& c : {Case{9, 0xFFFF}, Case{13, 0x0000}, Case{14, 0x0000}, Case{18, 0xFFFF}}) {
        SCOPED_TRACE(g_targetChips[c.row].name);
        SimRig rig(c.row, MakeImage(c.row, 1));
        EXPECT_EQ(rig.Unit().State().securityWord, c.word);
    }
}

// The user-mode switch report reaches a boot loader too (the session always sends it first);
// the loader ignores it.
TEST(Exchange, BootLoaderIgnoresTheSwitchReport) {
    SimRig rig(0, MakeImage(0, 1));
    ASSERT_EQ(rig.Discover(), 1);
    // The switch report goes to slot 0. It must leave the loader able to answer the next command,
    // and it must be recorded as kIgnored rather than as a command.
    ASSERT_TRUE(ReturnBootMode(rig.Link(), 0, "", 0));
    uint8_t version[4] = {};
    EXPECT_EQ(rig.Isp().GetFirmwareVersion(version), RETURN_SUCCESS);
    EXPECT_EQ(rig.Unit().State().reports.front().kind, ReportKind::kIgnored);
}

// ---- Code options ----

TEST(Exchange, CodeOptionsDefaultToTheImagesWithSecurityOffAndRoundTrip) {
    // Row 0 uses the plain command set; row 6 uses the polled one, whose commands end in 2 and
    // need EnterIspMode first.
    for (int row : {0, 6}) {
        SCOPED_TRACE(g_targetChips[row].name);
        std::vector<uint8_t> image = MakeImage(row, 2);
        const FamilyParams& family = FamilyOf(row, 0);
        // codeOptionWordAddress counts 16-bit words, so doubling it gives the byte offset into the
        // image.
        const size_t at = 2 * static_cast<size_t>(family.codeOptionWordAddress);
        // The security bits are cleared in the image, yet the expected read sets them in byte 6.
        // The loader reports them set whatever the image holds.
        image[at + 6] = static_cast<uint8_t>(image[at + 6] & ~family.securityMask);
        SimRig rig(row, image);
        ASSERT_EQ(rig.Discover(), 1);
        ISP_Command& isp = rig.Isp();
        const bool polled = row == 6;
        if (polled) {
            ASSERT_EQ(isp.EnterIspMode(), RETURN_SUCCESS);
        }
        uint32_t words[2] = {};
        ASSERT_EQ(polled ? isp.GetCodeOption2(words) : isp.GetCodeOption(words), RETURN_SUCCESS);
        Bytes expected = Slice(image, at, 8);
        expected[6] |= static_cast<uint8_t>(family.securityMask);
        EXPECT_EQ(WordsToBytes(words, 2), expected);

        // Arbitrary values; writing needs the password first, and the read-back must return them
        // exactly, with no security bits forced on.
        const uint32_t written[2] = {0x11223344, 0x55667788};
        ASSERT_EQ(
            polled ? isp.CompareIspPassword2(kNoPassword) : isp.CompareIspPassword(kNoPassword),
            RETURN_SUCCESS);
        ASSERT_EQ(polled ? isp.SetCodeOption2(written) : isp.SetCodeOption(written),
                  RETURN_SUCCESS);
        ASSERT_EQ(polled ? isp.GetCodeOption2(words) : isp.GetCodeOption(words), RETURN_SUCCESS);
        EXPECT_EQ(WordsToBytes(words, 2), WordsToBytes(written, 2));
    }
}

TEST(Exchange, OptionSettingsShapeByteSix) {
    SimSettings settings;
    settings.xtal = 0x20;
    settings.locked = true;
    std::vector<uint8_t> image = MakeImage(0, 3);
    // 0xFF makes every bit the settings touch visible. The expected value works out as 0xFF & 0xCF
    // = 0xCF, & 0xBD = 0x8D, | 0x20 = 0xAD.
    image[2 * 0x27FC + 6] = 0xFF;
    SimRig rig(0, image, settings);
    ASSERT_EQ(rig.Discover(), 1);
    uint32_t words[2] = {};
    ASSERT_EQ(rig.Isp().GetCodeOption(words), RETURN_SUCCESS);
    // X'tal mask 0x30 takes 0x20; security mask 0x42 cleared.
    EXPECT_EQ(WordsToBytes(words, 2)[6], (0xFF & ~0x30 & ~0x42) | 0x20);
}

TEST(Exchange, OptionPageBlockReadsInFourParts) {
    for (int row : {8, 12, 15}) {
        SCOPED_TRACE(g_targetChips[row].name);
        // Only row 8 gets image variant 1; the other rows use variant 0.
        std::vector<uint8_t> image = MakeImage(row, 4, row == 8 ? 1 : 0);
        // OR-ing 0xFF gives the last word of the 256-word page that holds the option words;
        // doubling and adding 2 gives the byte just past it. For example, word 0x1F00 gives
        // 0x1FFF, which gives 0x4000, so the block is bytes 0x3FF0 to 0x3FFF.
        const size_t pageEnd =
            2 * (static_cast<size_t>(FamilyOf(row, 0).codeOptionWordAddress) | 0xFF) + 2;
        SimRig rig(row, image);
        ASSERT_EQ(rig.Discover(), 1);
        uint32_t words[4] = {};
        ASSERT_EQ(rig.Isp().GetCodeOption4(words), RETURN_SUCCESS);
        Bytes expected = Slice(image, pageEnd - 16, 16);
        // Within the 16 bytes, the loader always reports bit 0x02 of byte 14 as set.
        expected[14] |= 0x02;
        EXPECT_EQ(WordsToBytes(words, 4), expected);
    }
}

TEST(Exchange, Option8051BlockIsWrittenWithThe32ByteRequest) {
    SimRig rig(16, MakeImage(16, 5));
    ASSERT_EQ(rig.Discover(), 1);
    ISP_Command& isp = rig.Isp();
    uint8_t options[32] = {};
    ASSERT_EQ(isp.GetCodeOption64(options), RETURN_SUCCESS);
    EXPECT_EQ(Bytes(options, options + 32), Slice(rig.Image(), 0x3FE0, 32));

    uint8_t written[32];
    // i * 7 gives 32 distinct byte values, so a byte stored at the wrong place would show in the
    // comparison.
    for (int i = 0; i < 32; ++i) {
        written[i] = static_cast<uint8_t>(i * 7);
    }
    ASSERT_EQ(isp.CompareIspPassword(kNoPassword), RETURN_SUCCESS);
    // The 32-byte write is only accepted after the password, as for the two-word code options.
    ASSERT_EQ(isp.SetEncryptionAlgorithm64x32(written), RETURN_SUCCESS);
    ASSERT_EQ(isp.GetCodeOption64(options), RETURN_SUCCESS);
    EXPECT_EQ(Bytes(options, options + 32), Bytes(written, written + 32));
}

// ---- 32-bit security word and check data ----

TEST(Exchange, SecurityWordIsWrittenAndClearedByTheCodeOptionErase) {
    SimSettings settings;
    settings.checkData = 0x12345678;
    SimRig rig(17, MakeImage(17, 6), settings);
    ASSERT_EQ(rig.Discover(), 1);
    ISP_Command& isp = rig.Isp();
    // Bytes 2 and 3 become the unit's securityWord. They are equal, so which one is the high byte
    // is not checked.
    const uint8_t extra[4] = {0x01, 0x02, 0xC3, 0xC3};
    ASSERT_EQ(isp.SetEncryptionAlgorithm64(extra), RETURN_SUCCESS);
    EXPECT_EQ(rig.Unit().State().securityWord, 0xC3C3);
    // CompareIspPassword64 resets the word to 0xFFFF. securityWrites still lists the one word
    // written earlier, since it logs writes rather than the current value.
    ASSERT_EQ(isp.CompareIspPassword64(), RETURN_SUCCESS);
    EXPECT_EQ(rig.Unit().State().securityWord, 0xFFFF);
    EXPECT_EQ(rig.Unit().State().securityWrites, (std::vector<uint16_t>{0xC3C3}));

    uint8_t value[4] = {};
    ASSERT_EQ(isp.CheckData(value), RETURN_SUCCESS);
    // checkData comes back lowest byte first: 0x12345678 reads as 78 56 34 12.
    EXPECT_EQ(Bytes(value, value + 4), (Bytes{0x78, 0x56, 0x34, 0x12}));
}

// ---- Status poll ----

TEST(Exchange, StatusPollGivesUpAfterFiftyBusyAnswers) {
    SimSettings settings;
    // Sixty busy answers is more than the host's cap of 50 polls, so the cap is reached before the
    // loader ever reports ready.
    settings.busyPolls = 60;
    SimRig rig(6, MakeImage(6, 1), settings);
    ASSERT_EQ(rig.Discover(), 1);
    // Enter ISP Mode checks only the header, which the busy answers echo.
    EXPECT_EQ(rig.Isp().EnterIspMode(), RETURN_SUCCESS);
    EXPECT_EQ(rig.Isp().m_pollCount, 50);
    // The password's status poll also ends at the cap with an ack failure, and m_pollCount still
    // reads 50.
    EXPECT_EQ(rig.Isp().CompareIspPassword2(kNoPassword), RETURN_ACK_FAILED);
    EXPECT_EQ(rig.Isp().m_pollCount, 50);
}

TEST(Exchange, TouchPanelAcknowledgeArrivesAfterAckBusyReads) {
    SimSettings settings;
    // The first two ack reads after a block report busy before the acknowledge arrives.
    settings.ackBusy = 2;
    SimRig rig(6, MakeImage(6, 1), settings);
    ASSERT_EQ(rig.Discover(), 1);
    ISP_Command& isp = rig.Isp();
    ASSERT_EQ(isp.EnterIspMode(), RETURN_SUCCESS);
    ASSERT_EQ(isp.CompareIspPassword2(kNoPassword), RETURN_SUCCESS);
    // The argument opens a programming run; the block written after it lands at flash offset 8, as
    // the last check shows.
    ASSERT_EQ(isp.EnableProgram2(2), RETURN_SUCCESS);
    const uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(isp.WriteReport8(block));
    std::vector<uint8_t> seen;
    for (int read = 0; read < 3; ++read) {
        uint8_t ack[8] = {};
        ASSERT_TRUE(isp.ReadReport8(ack));
        seen.push_back(ack[4]);
    }
    // Byte 4 of each ack read is 0xF0 while the loader is still busy and 0xFA on the read that
    // acknowledges.
    EXPECT_EQ(seen, (Bytes{0xF0, 0xF0, 0xFA}));
    EXPECT_EQ(Slice(rig.Unit().State().flash, 8, 8), Bytes(block, block + 8));
}

// ---- Refusals of the chip itself ----

TEST(Exchange, ChipRefusesWhatItCannotDo) {
    struct Case {
        const char* what;
        int row;
        std::function<int(SimRig&)> act;
        int result;
    };
    // Each case sets up whatever the refused command lacks or gets wrong. For example, the second
    // case sends the password and then asks for 63 where the first case asks for 64.
    const Case cases[] = {
        {"erase before the password", 0,
         [](SimRig& r) {
             (void)r.Isp().EnableErase(0, 64);
             // EnableErase's own return is ignored because the refusal only shows in the erase
             // result that follows.
             return r.Isp().GetEraseResult();
         },
         RETURN_ACK_FAILED},
        {"erase with another count", 0,
         [](SimRig& r) {
             (void)r.Isp().CompareIspPassword(kNoPassword);
             (void)r.Isp().EnableErase(0, 63);
             return r.Isp().GetEraseResult();
         },
         RETURN_ACK_FAILED},
        {"program over the own bytes", 0,
         [](SimRig& r) {
             (void)r.Isp().CompareIspPassword(kNoPassword);
             return r.Isp().EnableProgram(0, 4);
         },
         RETURN_ACK_FAILED},
        {"program past the flash", 0,
         [](SimRig& r) {
             (void)r.Isp().CompareIspPassword(kNoPassword);
             return r.Isp().EnableProgram(8, 2047);
         },
         RETURN_ACK_FAILED},
        {"code options on an option-page chip", 15,
         [](SimRig& r) {
             const uint32_t words[2] = {};
             (void)r.Isp().CompareIspPassword(kNoPassword);
             return r.Isp().SetCodeOption(words);
         },
         RETURN_ACK_FAILED},
        {"polled command before Enter ISP Mode", 6,
         [](SimRig& r) { return r.Isp().CompareIspPassword2(kNoPassword); }, RETURN_ACK_FAILED},
        {"a command the set does not have", 0, [](SimRig& r) { return r.Isp().EnableProgram64(1); },
         RETURN_ACK_FAILED},
    };
    // A fresh rig per case keeps one case's accepted password or ISP-mode entry from carrying into
    // the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimRig rig(c.row, MakeImage(c.row, 1));
        ASSERT_EQ(rig.Discover(), 1);
        EXPECT_EQ(c.act(rig), c.result);
        // Checks the chip's own record as well, so a refusal that only the host reported would
        // fail here.
        EXPECT_FALSE(LastCommand(rig.Unit().State()).accepted);
    }
}

TEST(Exchange, PasswordIsCheckedWhenTheChipHasOne) {
    SimSettings settings;
    settings.password = std::array<uint8_t, 4>{0x47, 0x01, 0x82, 0x53};
    SimRig rig(0, MakeImage(0, 1), settings);
    ASSERT_EQ(rig.Discover(), 1);
    // wrong differs from right only in the last byte, so all four bytes must be compared.
    const uint8_t wrong[4] = {0x47, 0x01, 0x82, 0x54};
    const uint8_t right[4] = {0x47, 0x01, 0x82, 0x53};
    EXPECT_EQ(rig.Isp().CompareIspPassword(wrong), RETURN_ACK_FAILED);
    EXPECT_EQ(rig.Isp().CompareIspPassword(right), RETURN_SUCCESS);
}

// Return User Mode ends the loader's session: a new one needs the password again.
TEST(Exchange, ReturnUserModeRestartsTheLoader) {
    SimRig rig(0, MakeImage(0, 1));
    ASSERT_EQ(rig.Discover(), 1);
    ISP_Command& isp = rig.Isp();
    ASSERT_EQ(isp.CompareIspPassword(kNoPassword), RETURN_SUCCESS);
    // Besides the host seeing success, the unit must count one return to user mode.
    ASSERT_EQ(isp.ReturnUserMode(), RETURN_SUCCESS);
    EXPECT_EQ(rig.Unit().State().userModeReturns, 1);
    (void)isp.EnableErase(0, 64);
    // The earlier password no longer counts after the return, so the erase is refused.
    EXPECT_EQ(isp.GetEraseResult(), RETURN_ACK_FAILED);
}

}  // namespace
}  // namespace dorvel::sim::test
