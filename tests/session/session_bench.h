#pragma once

// One chip row on slot 0 of the bench's own link, played by a FakeLoader, with a recording waiter
// and a recording sink: everything a session sees, in one object a test builds in a line.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fake_loader.h"
#include "hid/hid_link.h"
#include "hid/recording_waiter.h"
#include "isp/isp_session.h"
#include "isp/session_params.h"
#include "isp/session_sink.h"
#include "sim/sim_backend.h"

namespace dorvel::test {

struct SinkEvent {
    enum Kind { kLog, kStage, kProgress, kQuestion, kResult };
    Kind kind;
    int value = 0;
    std::string text;
};

class RecordingSink : public SessionSink {
public:
    void Log(const std::string& text) override { m_events.push_back({SinkEvent::kLog, 0, text}); }
    void Stage(int code) override { m_events.push_back({SinkEvent::kStage, code, {}}); }
    void Progress(int position) override {
        m_events.push_back({SinkEvent::kProgress, position, {}});
    }
    bool ConfirmXtal(const std::string& question) override {
        m_events.push_back({SinkEvent::kQuestion, 0, question});
        return m_xtalAnswer;
    }
    void Result(bool success) override {
        m_events.push_back({SinkEvent::kResult, success ? 1 : 0, {}});
    }

    bool m_xtalAnswer = true;
    std::vector<SinkEvent> m_events;
};

// Image bytes around the buffer that no session may touch.
inline constexpr size_t kGuardBytes = 4096;
inline constexpr uint8_t kGuardValue = 0xC5;

class SessionBench {
public:
    // A device for `row` and an image made for it: pseudo-random flash (seeded by the row),
    // stamped with the device's version, code options that agree with the device.
    explicit SessionBench(int row, uint32_t seed = 1);
    ~SessionBench();
    SessionBench(const SessionBench&) = delete;
    SessionBench& operator=(const SessionBench&) = delete;

    // Runs the whole session through the dispatcher.
    void Run();

    uint8_t* Image() { return m_buffer.data() + kGuardBytes; }
    const std::vector<uint8_t>& ImageBefore() const { return m_imageBefore; }
    void SnapshotImage();  // call after editing the image, before Run
    FakeLoader& Device() { return *m_device; }
    SessionParams& Params() { return m_params; }
    IspSession& Session() { return m_session; }
    RecordingSink& Sink() { return m_sink; }
    RecordingWaiter& Waiter() { return m_waiter; }
    HidLink& Link() { return m_link; }
    uint8_t* Password() { return m_password; }

    // Writes `version` where the row's family record says the image keeps its stamp.
    void StampImage(const uint8_t version[4], int family);

    // What the sink saw.
    std::vector<std::string> Logs() const;  // without the final "Total Time" line
    std::vector<int> Stages() const;
    std::vector<int> Progress() const;
    std::vector<std::string> Questions() const;
    std::vector<int> Results() const;
    bool TotalTimeThenResultLast() const;
    std::string LastLog() const;  // the last line before "Total Time", or "" when none

    // Spins that a flow asked for itself (not the second half of a command's PreciseDelay).
    std::vector<int> BusyWaits() const;

    bool GuardsIntact() const;
    // Offsets where the image differs from its snapshot.
    std::vector<size_t> ImageChanges() const;

private:
    int m_row;
    RecordingWaiter m_waiter;
    sim::SimBackend m_backend;
    HidLink m_link{m_backend, &m_waiter};
    std::shared_ptr<FakeLoader> m_device;
    std::vector<uint8_t> m_buffer;
    std::vector<uint8_t> m_imageBefore;
    uint8_t m_password[4] = {0x12, 0x34, 0x56, 0x78};
    SessionParams m_params;
    IspSession m_session;
    RecordingSink m_sink;
};

// 1-based index of the nth report with that role and command code in a run's notes; 0 if none.
int FindReport(const std::vector<ReportNote>& notes, Role role, uint8_t code, int nth = 1);

// Notes of a clean run of a fresh bench for `row` after `setup`.
template <typename Setup>
std::vector<ReportNote> CleanRunNotes(int row, Setup setup) {
    SessionBench bench(row);
    setup(bench);
    bench.Run();
    return bench.Device().m_notes;
}

// Offset of the image's version stamp for a row and family.
size_t VersionOffset(int row, int family);

}  // namespace dorvel::test
