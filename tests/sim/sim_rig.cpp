/*
 * Builds a simulated bench around a host link and ISP command object, runs the real discovery
 * against it, and offers raw report exchanges on slot 0. ProgramMainArea picks a family record
 * from the version the unit reports and hands off to one of three dialect flows; each optionally
 * erases and reads a blank checksum, then starts programming, streams image blocks through
 * SendBlocks and reads the programmed checksum. Every step runs only while all earlier steps
 * succeeded. The host-side sums and the seeded image generator are the values tests compare the
 * chips against.
 */
#include "sim_rig.h"

#include "hid/feature_report.h"
#include "hid/hid_backend.h"
#include "hid/hid_slots.h"

namespace dorvel::sim::test {
namespace {

// All traffic from the rig and its flows goes through this one slot.
constexpr int kSlot = 0;

bool Ok(int result) {
    return result == RETURN_SUCCESS;
}

// Returns the little-endian word at bytes 20 and 21 of a 64-byte feature report. ok is and-ed in
// first, so after an earlier failure no read happens and the zeroed report gives 0.
uint16_t PlainReportChecksum(SimRig& rig, bool& ok) {
    uint8_t report[64] = {};
    ok = ok && rig.Link().GetFeatureReport(report, 64, kSlot);
    return static_cast<uint16_t>(report[20] | (report[21] << 8));
}

// Block i covers image bytes firstOffset + size*i up to firstOffset + size*(i+1); with firstOffset
// 16 and size 8, block 2 is bytes 32 to 39. For sessionKind 6 rows each block must be answered by
// an 8-byte report whose fifth byte is 0xFA. The first failed send or answer stops the loop.
bool SendBlocks(SimRig& rig, int firstOffset, int blocks, int size, int corruptBlock) {
    const std::vector<uint8_t>& image = rig.Image();
    const bool polled = g_targetChips[rig.Row()].sessionKind == 6;
    for (int i = 0; i < blocks; ++i) {
        std::vector<uint8_t> block(image.begin() + firstOffset + size * i,
                                   image.begin() + firstOffset + size * (i + 1));
        if (i == corruptBlock) {
            for (uint8_t& byte : block) {
                byte = static_cast<uint8_t>(~byte);
            }
        }
        // Only a size of 8 uses the 8-byte report; every other size goes out as a 64-byte report.
        const bool sent = size == 8 ? rig.Isp().WriteReport8(block.data())
                                    : rig.Isp().WriteReport64(block.data());
        if (!sent) {
            return false;
        }
        uint8_t ack[8] = {};
        if (polled && (!rig.Isp().ReadReport8(ack) || ack[4] != 0xFA)) {
            return false;
        }
    }
    return true;
}

// Always compares a zero password first; the erase, its result and the blank checksum run only
// when erase is set.
MainAreaRun ProgramShort(SimRig& rig, const FamilyParams& family, bool erase, int corrupt) {
    ISP_Command& isp = rig.Isp();
    MainAreaRun run;
    const uint8_t password[4] = {};
    bool ok = Ok(isp.CompareIspPassword(password));
    if (erase) {
        ok = ok && Ok(isp.EnableErase(family.eraseStart, static_cast<uint8_t>(family.eraseCount)));
        ok = ok && Ok(isp.GetEraseResult()) && Ok(isp.GetCheckSum(run.blank));
    }
    // first is a byte offset, but EnableProgram takes an address in the chip's units: non-8051
    // rows halve it (16 becomes 8), 8051 rows keep it as is.
    const int first = FirstSentOffset(rig.Row());
    const int wordScale = g_targetChips[rig.Row()].familyType == kFamily8051 ? 1 : 2;
    const int size = g_targetChips[rig.Row()].reportSize;
    ok =
        ok && Ok(isp.EnableProgram(static_cast<uint16_t>(first / wordScale), family.programBlocks));
    ok = ok && SendBlocks(rig, first, family.programBlocks, size, corrupt);
    ok = ok && Ok(isp.GetCheckSum(run.programmed));
    run.ok = ok;
    return run;
}

// Differs from the short flow by entering ISP mode first, using the second command set, always
// sending 8-byte blocks and giving EnableProgram2 no start address.
MainAreaRun ProgramPolled(SimRig& rig, const FamilyParams& family, bool erase, int corrupt) {
    ISP_Command& isp = rig.Isp();
    MainAreaRun run;
    const uint8_t password[4] = {};
    bool ok = Ok(isp.EnterIspMode()) && Ok(isp.CompareIspPassword2(password));
    if (erase) {
        ok = ok && Ok(isp.EnableErase2(family.eraseStart, static_cast<uint8_t>(family.eraseCount)));
        ok = ok && Ok(isp.GetEraseResult2()) && Ok(isp.GetCheckSum2(run.blank));
    }
    ok = ok && Ok(isp.EnableProgram2(family.programBlocks));
    ok = ok && SendBlocks(rig, FirstSentOffset(rig.Row()), family.programBlocks, 8, corrupt);
    ok = ok && Ok(isp.GetCheckSum2(run.programmed));
    run.ok = ok;
    return run;
}

// Sends no password, reads both checksums as plain feature reports and streams 64-byte blocks from
// image offset 0. The programmed checksum is still read after a failure, which then yields 0.
MainAreaRun ProgramWide(SimRig& rig, const FamilyParams& family, bool erase, int corrupt) {
    ISP_Command& isp = rig.Isp();
    MainAreaRun run;
    bool ok = true;
    if (erase) {
        ok = Ok(isp.EnableErase64(family.eraseStart, family.eraseCount));
        run.blank = PlainReportChecksum(rig, ok);
    }
    ok = ok && Ok(isp.EnableProgram64(family.programBlocks));
    ok = ok && SendBlocks(rig, 0, family.programBlocks, 64, corrupt);
    run.programmed = PlainReportChecksum(rig, ok);
    run.ok = ok;
    return run;
}

}  // namespace

// Adds in 32 bits and keeps the low 16: 300 bytes of 0xFF sum to 76500, returned as 10964.
uint16_t HostByteSum(const std::vector<uint8_t>& bytes, int count) {
    uint32_t sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += bytes[static_cast<size_t>(i)];
    }
    return static_cast<uint16_t>(sum);
}

// Adds little-endian 16-bit words with wraparound at each step; an odd count leaves the last byte
// out, so bytes 01 02 03 give 0x0201.
uint16_t HostWordSum(const std::vector<uint8_t>& bytes, int count) {
    uint16_t sum = 0;
    for (int i = 0; i + 1 < count; i += 2) {
        sum = static_cast<uint16_t>(
            sum + (bytes[static_cast<size_t>(i)] | (bytes[static_cast<size_t>(i) + 1] << 8)));
    }
    return sum;
}

// Variant 0 is the row's base record; each higher variant is the next record on.
const FamilyParams& FamilyOf(int row, uint8_t variant) {
    return g_familyParams[g_targetChips[row].baseFamily + variant];
}

int FirstSentOffset(int row) {
    const TargetChip& chip = g_targetChips[row];
    if (chip.sessionKind == 6) {
        return 8;
    }
    return chip.reportSize == 8 ? 16 : 0;
}

// The same seed always gives the same bytes, each the top byte of a linear congruential state.
// Non-32-bit rows then get four bytes at the family's version word address (a byte address on 8051
// rows, doubled on the others): the two version ID bytes, 0, then the variant. 32-bit images stay
// unstamped.
std::vector<uint8_t> MakeImage(int row, uint32_t seed, uint8_t variant) {
    std::vector<uint8_t> image(kImageSize);
    uint32_t state = seed * 747796405u + 2891336453u;
    for (uint8_t& byte : image) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    const TargetChip& chip = g_targetChips[row];
    if (chip.familyType != kFamily32Bit) {
        const int address = g_familyParams[chip.baseFamily].versionWordAddress;
        const size_t at =
            static_cast<size_t>(chip.familyType == kFamily8051 ? address : 2 * address);
        image[at] = chip.versionId[0];
        image[at + 1] = chip.versionId[1];
        image[at + 2] = 0;
        image[at + 3] = variant;
    }
    return image;
}

// m_waiter and m_backend are declared before m_link, which is built from them in its member
// initializer, so that order must be kept. The ISP object gets the link before anything talks, the
// bench is handed m_image's data and size, and the ISP object starts with the row's own IDs.
SimRig::SimRig(int row, std::vector<uint8_t> image, const SimSettings& settings)
    : m_row(row), m_image(std::move(image)) {
    m_isp.m_link = &m_link;
    m_bench =
        std::make_unique<SimulatedBench>(m_backend, row, m_image.data(), m_image.size(), settings);
    m_isp.m_vid = g_targetChips[row].vid;
    m_isp.m_pid = g_targetChips[row].pid;
}

SimRig::~SimRig() = default;

// The report size must be set before the search; the tests read the result as the number of units
// found.
int SimRig::Discover(uint16_t vid, uint16_t pid) {
    m_link.SetExpectedReportSize(g_targetChips[m_row].reportSize);
    return m_link.FindHidDevice(vid, pid);
}

int SimRig::Discover() {
    return Discover(g_targetChips[m_row].vid, g_targetChips[m_row].pid);
}

bool SimRig::Set(const std::vector<uint8_t>& payload) {
    return m_link.SetFeatureReport(payload.data(), static_cast<int>(payload.size()), kSlot);
}

// The buffer is sized to the row's reports; any failed read gives nullopt instead of a partial
// payload.
std::optional<std::vector<uint8_t>> SimRig::Get() {
    std::vector<uint8_t> payload(static_cast<size_t>(g_targetChips[m_row].reportSize));
    if (!m_link.GetFeatureReport(payload.data(), static_cast<int>(payload.size()), kSlot)) {
        return std::nullopt;
    }
    return payload;
}

// 32-bit rows take the variant from version byte 2, the others from byte 3: a unit reporting
// {0x00, 0x01, 0x00, 0x01} on a non-32-bit row uses its base record plus 1.
MainAreaRun ProgramMainArea(SimRig& rig, bool erase, int corruptBlock) {
    // The host's choice of record, from the version the chip reports.
    const std::array<uint8_t, 4> version = rig.Unit().State().version;
    const bool is32Bit = g_targetChips[rig.Row()].familyType == kFamily32Bit;
    const FamilyParams& family = FamilyOf(rig.Row(), is32Bit ? version[2] : version[3]);
    switch (rig.Unit().Model().dialect) {
        case Dialect::kShort:
            return ProgramShort(rig, family, erase, corruptBlock);
        case Dialect::kPolled:
            return ProgramPolled(rig, family, erase, corruptBlock);
        case Dialect::kWide:
            return ProgramWide(rig, family, erase, corruptBlock);
    }
    // Reached only for a dialect outside the three cases, and then gives a run with ok false.
    return {};
}

}  // namespace dorvel::sim::test
