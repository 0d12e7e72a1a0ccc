/*
 * Builds a complete bench for one chip row. It fills a guarded buffer with a seeded pseudo-random
 * image, creates the FakeLoader from that image, and attaches the loader to a simulated HID
 * backend behind the bench's link. It then builds the session parameters from the image and
 * snapshots the image. The device copies its leading bytes and options before the version stamp is
 * written, and the snapshot comes last so ImageChanges sees only what a run writes. The query
 * methods each filter the recording sink's events by kind, in the order they were recorded.
 */
#include "session_bench.h"

#include <algorithm>
#include <random>

#include "isp/boot_page.h"
#include "isp/chip_table.h"
#include "isp/session_dispatch.h"
#include "session_params_for.h"

namespace dorvel::test {
namespace {

// Marks the closing timing log line, which Logs leaves out and TotalTimeThenResultLast expects
// just before the result.
constexpr const char* kTotalTimePrefix = "Total Time = ";

// Image data never looks like a command header at a block's bytes 1 and 2, so that the fake can
// tell a block from a command sent in its place.
void AvoidCommandLook(uint8_t* image) {
    // Only byte pairs at offsets 1 and 2 of each 8-byte step are checked, and 0xAA is changed to
    // 0xAB.
    for (size_t i = 1; i + 1 < kSessionImageSize; i += 8) {
        if (image[i] == 0xAA && image[i + 1] == 0x55) {
            image[i] = 0xAB;
        }
    }
}

}  // namespace

int FindReport(const std::vector<ReportNote>& notes, Role role, uint8_t code, int nth) {
    for (size_t i = 0; i < notes.size(); ++i) {
        // nth counts down on each match, so an nth of 0 or less never reaches zero and finds
        // nothing. The index returned is 1-based, like m_faultAt.
        if (notes[i].role == role && notes[i].code == code && --nth == 0) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

size_t VersionOffset(int row, int family) {
    const auto address = static_cast<size_t>(g_familyParams[family].versionWordAddress);
    // Session kind 11 uses the record's address as a byte offset and other kinds double it. For
    // example, 0x3404 stays 0x3404 for kind 11 and becomes 0x6808 for the others.
    return g_targetChips[row].sessionKind == 11 ? address : 2 * address;
}

SessionBench::SessionBench(int row, uint32_t seed)
    : m_row(row), m_buffer(kSessionImageSize + 2 * kGuardBytes, kGuardValue) {
    const TargetChip& chip = g_targetChips[row];
    // The seed mixes the row in, so seed 1 on row 6 gives 106, and two benches for the same row
    // and seed get the same image.
    std::mt19937 random(seed * 100u + static_cast<uint32_t>(row));
    std::generate_n(Image(), kSessionImageSize, [&] { return static_cast<uint8_t>(random()); });
    AvoidCommandLook(Image());
    m_device = std::make_shared<FakeLoader>(row, Image());
    // 32-bit rows get no version stamp in the image.
    if (chip.familyType != kFamily32Bit) {
        StampImage(m_device->m_version, chip.baseFamily);
    }

    sim::SimInterface iface;
    iface.info.vendorId = chip.vid;
    iface.info.productId = chip.pid;
    iface.info.hasDescriptor = true;
    // The feature report length counts the leading report-ID byte.
    iface.info.featureReportByteLength = static_cast<uint16_t>(chip.reportSize + 1);
    iface.device = m_device;
    m_backend.Attach(iface);
    m_link.SetExpectedReportSize(chip.reportSize);
    m_link.FindHidDevice(chip.vid, chip.pid);

    // The parameters are built after the stamp, from the stamped image and the bench's own
    // password bytes.
    m_params = SessionParamsFor(row, Image(), m_password);
    m_session.SetLink(&m_link);
    m_session.SetSink(&m_sink);
    m_session.SetBootPageSource(TestBootPageSource());
    SnapshotImage();
}

SessionBench::~SessionBench() = default;

void SessionBench::StampImage(const uint8_t version[4], int family) {
    std::copy(version, version + 4, Image() + VersionOffset(m_row, family));
    SnapshotImage();
}

void SessionBench::SnapshotImage() {
    m_imageBefore.assign(Image(), Image() + kSessionImageSize);
}

void SessionBench::Run() {
    RunSession(m_session, m_params);
}

std::vector<std::string> SessionBench::Logs() const {
    std::vector<std::string> logs;
    for (const SinkEvent& event : m_sink.m_events) {
        // rfind with position 0 is a starts-with test.
        if (event.kind == SinkEvent::kLog && event.text.rfind(kTotalTimePrefix, 0) != 0) {
            logs.push_back(event.text);
        }
    }
    return logs;
}

std::string SessionBench::LastLog() const {
    const std::vector<std::string> logs = Logs();
    return logs.empty() ? std::string() : logs.back();
}

std::vector<int> SessionBench::Stages() const {
    std::vector<int> stages;
    for (const SinkEvent& event : m_sink.m_events) {
        if (event.kind == SinkEvent::kStage) {
            stages.push_back(event.value);
        }
    }
    return stages;
}

std::vector<int> SessionBench::Progress() const {
    std::vector<int> positions;
    for (const SinkEvent& event : m_sink.m_events) {
        if (event.kind == SinkEvent::kProgress) {
            positions.push_back(event.value);
        }
    }
    return positions;
}

std::vector<std::string> SessionBench::Questions() const {
    std::vector<std::string> questions;
    for (const SinkEvent& event : m_sink.m_events) {
        if (event.kind == SinkEvent::kQuestion) {
            questions.push_back(event.text);
        }
    }
    return questions;
}

std::vector<int> SessionBench::Results() const {
    std::vector<int> results;
    for (const SinkEvent& event : m_sink.m_events) {
        if (event.kind == SinkEvent::kResult) {
            results.push_back(event.value);
        }
    }
    return results;
}

bool SessionBench::TotalTimeThenResultLast() const {
    const auto& events = m_sink.m_events;
    return events.size() >= 2 && events.back().kind == SinkEvent::kResult &&
           events[events.size() - 2].kind == SinkEvent::kLog &&
           events[events.size() - 2].text.rfind(kTotalTimePrefix, 0) == 0;
}

std::vector<int> SessionBench::BusyWaits() const {
    std::vector<int> spins;
    const std::vector<RecordingWaiter::Wait> waits = m_waiter.Waits();
    for (size_t i = 0; i < waits.size(); ++i) {
        // A spin that follows a sleep of the same length counts as the second half of one delay.
        // Sleep 5, spin 5, spin 20 yields {20}.
        const bool halfOfDelay = i > 0 && waits[i - 1].kind == RecordingWaiter::Kind::kSleep &&
                                 waits[i - 1].ms == waits[i].ms;
        if (waits[i].kind == RecordingWaiter::Kind::kSpin && !halfOfDelay) {
            spins.push_back(waits[i].ms);
        }
    }
    return spins;
}

bool SessionBench::GuardsIntact() const {
    const auto isGuard = [](uint8_t value) { return value == kGuardValue; };
    // Both 4096-byte margins must still hold kGuardValue, which shows a session never wrote
    // outside the image.
    return std::all_of(m_buffer.begin(), m_buffer.begin() + kGuardBytes, isGuard) &&
           std::all_of(m_buffer.end() - kGuardBytes, m_buffer.end(), isGuard);
}

std::vector<size_t> SessionBench::ImageChanges() const {
    std::vector<size_t> changes;
    const uint8_t* image = m_buffer.data() + kGuardBytes;
    // Offsets are reported relative to the image start, not the guarded buffer.
    for (size_t i = 0; i < kSessionImageSize; ++i) {
        if (image[i] != m_imageBefore[i]) {
            changes.push_back(i);
        }
    }
    return changes;
}

}  // namespace dorvel::test
