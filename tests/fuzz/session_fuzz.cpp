// One whole session of the real engine against a simulated chip, with the transport and the
// chip's answers under the fuzzer's control.
//
// Input: a 12-byte set-up (chip row, bench settings, session parameters, chip-level faults),
// then events of 4 bytes: reports to let pass (16 bits), what to do to the next one, a value.
// What an event does to a report:
//   fail     the transfer fails (a set never reaches the chip; a get loses the chip's answer)
//   unplug   the device is gone from this report on
//   corrupt  one byte changes in transit: a set reaches the chip changed (line noise the verify
//            must catch); a get hands the host a changed answer (a lie)
//   forge    a get's answer replaced by one repeated byte (a lie)
//
// Properties: exactly one Result, after every other call to the sink; stage and progress in
// range. When the device never lied: a successful session leaves a chip whose own checksum is
// the image's (the flow's verify was honest), and, when no report was changed in transit and
// the chip refuses nothing, a chip that has been sent back to user mode.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "hid/hid_link.h"
#include "hid/recording_waiter.h"
#include "isp/boot_page.h"
#include "isp/chip_table.h"
#include "isp/isp_session.h"
#include "isp/session_dispatch.h"
#include "isp/session_params.h"
#include "isp/session_sink.h"
#include "sim/chip_memory.h"
#include "sim/sim_backend.h"
#include "sim/simulated_bench.h"

using namespace dorvel;

namespace {

// A session sends a few thousand reports at most; past this the device goes away.
constexpr int kReportCap = 40000;

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_at >= m_size; }
    uint8_t Byte() { return Empty() ? 0 : m_data[m_at++]; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

enum class Meddle { kNone, kFail, kUnplug, kCorrupt, kForge };

struct Event {
    int at = 0;  // report number, from 0
    Meddle what = Meddle::kNone;
    uint8_t position = 0;
    uint8_t value = 0;
};

std::vector<Event> ReadEvents(ByteReader& input) {
    static constexpr Meddle kKinds[8] = {Meddle::kFail,    Meddle::kFail,    Meddle::kUnplug,
                                         Meddle::kCorrupt, Meddle::kCorrupt, Meddle::kForge,
                                         Meddle::kNone,    Meddle::kNone};
    std::vector<Event> events;
    int at = 0;
    while (!input.Empty()) {
        const int skip = input.Byte() | (input.Byte() << 8);
        const uint8_t kind = input.Byte();
        const uint8_t value = input.Byte();
        at += skip;
        events.push_back({at, kKinds[kind & 7], static_cast<uint8_t>(kind >> 3), value});
        ++at;
    }
    return events;
}

// Stands between the host and the simulated bench and carries out the events.
class MeddlingBackend : public HidBackend {
public:
    MeddlingBackend(HidBackend& inner, std::vector<Event> events)
        : m_inner(inner), m_events(std::move(events)) {}

    std::vector<HidInterfaceInfo> Enumerate() override { return m_inner.Enumerate(); }
    HidOpenStatus Probe(const std::string& path) override { return m_inner.Probe(path); }

    bool SetFeature(const std::string& path, const uint8_t* report, size_t length) override {
        const Event event = Next();
        if (Gone(event)) {
            return false;
        }
        if (event.what == Meddle::kCorrupt && length > 1) {
            std::vector<uint8_t> changed(report, report + length);
            changed[1 + event.position % (length - 1)] ^= event.value | 1;
            m_changedInTransit = true;
            return m_inner.SetFeature(path, changed.data(), length);
        }
        return m_inner.SetFeature(path, report, length);
    }

    bool GetFeature(const std::string& path, uint8_t* report, size_t length) override {
        const Event event = Next();
        if (m_unplugged) {
            return false;
        }
        const bool got = m_inner.GetFeature(path, report, length);
        if (Gone(event) || length < 2) {
            return false;
        }
        if (event.what == Meddle::kCorrupt) {
            report[1 + event.position % (length - 1)] ^= event.value | 1;
            m_lied = true;
        } else if (event.what == Meddle::kForge) {
            std::fill(report + 1, report + length, event.value);
            m_lied = true;
        }
        return got;
    }

    bool Lied() const { return m_lied; }
    bool ChangedInTransit() const { return m_changedInTransit; }

private:
    Event Next() {
        const int number = m_reports++;
        if (number >= kReportCap) {
            m_unplugged = true;
        }
        while (m_next < m_events.size() && m_events[m_next].at < number) {
            ++m_next;
        }
        if (m_next < m_events.size() && m_events[m_next].at == number) {
            return m_events[m_next++];
        }
        return {};
    }

    // Failed and unplugged transfers; true when this one does not go through.
    bool Gone(const Event& event) {
        if (event.what == Meddle::kUnplug) {
            m_unplugged = true;
        }
        return m_unplugged || event.what == Meddle::kFail;
    }

    HidBackend& m_inner;
    std::vector<Event> m_events;
    size_t m_next = 0;
    int m_reports = 0;
    bool m_unplugged = false;
    bool m_lied = false;
    bool m_changedInTransit = false;
};

class CheckingSink : public SessionSink {
public:
    explicit CheckingSink(bool xtalAnswer) : m_xtalAnswer(xtalAnswer) {}

    void Log(const std::string& text) override {
        NotAfterResult();
        m_lastLog = text;
    }
    void Stage(int code) override {
        NotAfterResult();
        fuzz::Require(code == 0 || code == 1, "stage code out of range", std::to_string(code));
    }
    void Progress(int position) override {
        NotAfterResult();
        fuzz::Require(position >= 0 && position <= 100, "progress out of range",
                      std::to_string(position));
    }
    bool ConfirmXtal(const std::string&) override {
        NotAfterResult();
        return m_xtalAnswer;
    }
    void Result(bool success) override { m_results.push_back(success); }

    const std::vector<bool>& Results() const { return m_results; }
    const std::string& LastLog() const { return m_lastLog; }

private:
    void NotAfterResult() const {
        fuzz::Require(m_results.empty(), "the sink was called after the result");
    }

    bool m_xtalAnswer;
    std::vector<bool> m_results;
    std::string m_lastLog;
};

struct Setup {
    int row = 0;
    sim::SimSettings settings;
    SessionParams params;
    std::array<uint8_t, 4> password{};
    bool xtalAnswer = false;
    bool checkDataEnabled = false;
    int32_t checkDataValue = 0;
    uint8_t imageSeed = 0;
};

sim::FaultKind ChipFaultKind(uint8_t pick) {
    static constexpr sim::FaultKind kKinds[] = {sim::FaultKind::kBadHeader, sim::FaultKind::kRefuse,
                                                sim::FaultKind::kBusyForever};
    return kKinds[pick % 3];
}

// The bench settings a chip may have; those that do not fit the row are dropped.
void FitSettingsToRow(Setup& setup) {
    if (sim::CheckSimSettingsForChip(setup.settings, setup.row).empty()) {
        return;
    }
    setup.settings.xtal.reset();
    setup.settings.securityWord.reset();
    setup.settings.variant.reset();
    setup.settings.locked = false;
}

Setup ReadSetup(ByteReader& input) {
    Setup setup;
    setup.row = input.Byte() % kTargetChipCount;
    const uint8_t flags = input.Byte();
    static constexpr sim::SwitchStyle kStyles[] = {
        sim::SwitchStyle::kNone, sim::SwitchStyle::kNone, sim::SwitchStyle::kInPlace,
        sim::SwitchStyle::kReattach, sim::SwitchStyle::kRenumber};
    setup.settings.userMode = kStyles[(flags & 7) % 5];
    setup.settings.flash = (flags & 8) != 0 ? sim::InitialFlash::kBlank : sim::InitialFlash::kUsed;
    setup.settings.locked = (flags & 16) != 0;
    setup.xtalAnswer = (flags & 32) != 0;
    setup.checkDataEnabled = (flags & 64) != 0;
    const uint8_t variant = input.Byte();
    if ((flags & 128) != 0) {
        setup.settings.variant = variant;
    }
    const uint8_t levels = input.Byte();
    setup.params.codeSecurityLevel = levels & 3;
    setup.settings.busyPolls = (levels >> 2) & 3;
    setup.settings.ackBusy = (levels >> 4) & 3;
    if ((levels & 64) != 0) {
        setup.settings.password = std::array<uint8_t, 4>{0x47, 0x01, 0x82, 0x53};
    }
    const uint8_t word = input.Byte();
    if (word != 0) {
        setup.settings.securityWord = static_cast<uint16_t>(word * 0x0101);
    }
    const uint8_t xtal = input.Byte();
    if ((xtal & 0x80) != 0) {
        setup.settings.xtal = static_cast<uint8_t>(xtal & 0x7F);
    }
    for (uint8_t& digit : setup.password) {
        digit = input.Byte();
    }
    if ((levels & 128) == 0) {
        setup.password = {0x47, 0x01, 0x82, 0x53};
    }
    setup.checkDataValue = (levels & 64) != 0 ? 0 : 7;
    setup.imageSeed = input.Byte();
    const uint8_t faults = input.Byte();
    for (int i = 0; i < faults % 3; ++i) {
        sim::SimFault fault;
        fault.kind = ChipFaultKind(input.Byte());
        fault.target.code = input.Byte();
        fault.target.occurrence = input.Byte() % 4;
        setup.settings.faults.push_back(fault);
    }
    FitSettingsToRow(setup);
    return setup;
}

// Pseudo-random image bytes, cut from one pool by the seed (cheap for every run), stamped with
// the row's version so that most inputs get past the version checks.
std::vector<uint8_t> MakeImage(int row, uint8_t seed) {
    static const std::vector<uint8_t> pool = [] {
        std::vector<uint8_t> bytes(kSessionImageSize + 256 * 64);
        uint32_t state = 2891336453u;
        for (uint8_t& byte : bytes) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<uint8_t>(state >> 24);
        }
        return bytes;
    }();
    const auto first = pool.begin() + seed * 64;
    std::vector<uint8_t> image(first, first + kSessionImageSize);
    const TargetChip& chip = g_targetChips[row];
    if (chip.familyType != kFamily32Bit) {
        const int address = g_familyParams[chip.baseFamily].versionWordAddress;
        const auto at = static_cast<size_t>(chip.familyType == kFamily8051 ? address : 2 * address);
        image[at] = chip.versionId[0];
        image[at + 1] = chip.versionId[1];
        image[at + 2] = 0;
        image[at + 3] = static_cast<uint8_t>(seed & 1);
    }
    return image;
}

// What a chip holding exactly the image would report as its checksum.
uint16_t ImageChecksum(const sim::ChipModel& model, const std::vector<uint8_t>& image) {
    sim::ChipMemory memory(model);
    std::vector<uint8_t>& bytes = memory.Bytes();
    std::copy_n(image.begin(), std::min(bytes.size(), image.size()), bytes.begin());
    return memory.Checksum();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader input(data, size);
    Setup setup = ReadSetup(input);
    const int row = setup.row;
    std::vector<uint8_t> image = MakeImage(row, setup.imageSeed);
    const TargetChip& chip = g_targetChips[row];

    RecordingWaiter waiter;
    sim::SimBackend simBackend;
    MeddlingBackend backend(simBackend, ReadEvents(input));
    HidLink link(backend, &waiter);
    auto bench = std::make_unique<sim::SimulatedBench>(simBackend, row, image.data(), image.size(),
                                                       setup.settings);
    link.SetExpectedReportSize(chip.reportSize);
    const bool product = setup.settings.userMode != sim::SwitchStyle::kNone;
    setup.params.vid = product ? setup.settings.productVid : chip.vid;
    setup.params.pid = product ? setup.settings.productPid : chip.pid;
    link.FindHidDevice(setup.params.vid, setup.params.pid);

    const SessionTiming& timing = g_sessionTimings[chip.timingIndex];
    setup.params.chipRow = row;
    setup.params.eraseStepWait = timing.eraseStepWait;
    setup.params.blockWait = timing.blockWait;
    setup.params.image = image.data();
    setup.params.password = setup.password.data();
    CheckingSink sink(setup.xtalAnswer);
    IspSession session;
    session.SetLink(&link);
    session.SetSink(&sink);
    session.SetCheckData(setup.checkDataEnabled, setup.checkDataValue);
    session.SetBootPageSource(TestBootPageSource());
    RunSession(session, setup.params);

    fuzz::Require(sink.Results().size() == 1, "not exactly one result",
                  std::to_string(sink.Results().size()));
    if (std::getenv("DORVEL_FUZZ_VERBOSE") != nullptr) {
        std::fprintf(stderr, "%s: %s, lied %d, changed %d, last line \"%s\"\n", chip.name,
                     sink.Results().front() ? "success" : "failure", backend.Lied() ? 1 : 0,
                     backend.ChangedInTransit() ? 1 : 0, sink.LastLog().c_str());
    }
    if (sink.Results().front() && !backend.Lied()) {
        sim::SimulatedUnit& unit = bench->Unit(0);
        const sim::ChipModel model = unit.Model();
        uint16_t chipSum = 0;
        unit.Edit([&chipSum](sim::BootLoader& loader) { chipSum = loader.Memory().Checksum(); });
        fuzz::Require(chipSum == ImageChecksum(model, image),
                      "success reported for a chip that does not hold the image");
        // Return User Mode is sent without an answer: only a chip that cannot refuse it, on a
        // line that changes nothing, must have gone back.
        if (!backend.ChangedInTransit() && setup.settings.faults.empty()) {
            fuzz::Require(unit.State().userModeReturns >= 1,
                          "success reported for a chip left in its boot loader");
        }
    }
    bench.reset();
    return 0;
}
