#pragma once

// One session with everything it needs owned in one place: a simulated chip on its own backend,
// its own link and waiter, image, parameters and sink. No part of it is shared with another lane.

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hid/hid_link.h"
#include "hid/recording_waiter.h"
#include "isp/boot_page.h"
#include "isp/chip_table.h"
#include "isp/isp_session.h"
#include "isp/session_dispatch.h"
#include "isp/session_params.h"
#include "isp/session_sink.h"
#include "session_params_for.h"
#include "sim/sim_backend.h"
#include "sim/simulated_bench.h"

namespace dorvel::test {

// Keeps what a session tells; `onProgress`, when set, sees every stage and progress report on the
// session's thread.
class CollectingSink : public SessionSink {
public:
    void Log(const std::string& text) override { m_lines.push_back(text); }
    void Stage(int code) override { m_stage = code; }
    void Progress(int position) override {
        if (m_onProgress) {
            m_onProgress(m_stage, position);
        }
    }
    bool ConfirmXtal(const std::string&) override { return true; }
    void Result(bool success) override { m_results.push_back(success); }

    std::function<void(int stage, int position)> m_onProgress;
    std::vector<std::string> m_lines;
    std::vector<bool> m_results;

private:
    int m_stage = -1;
};

// An image a session of the row programs: a pattern with the row's version stamp (8-bit and 8051
// chips), so that the simulated chip's version matches it.
inline std::vector<uint8_t> SessionImage(int row) {
    const TargetChip& chip = g_targetChips[row];
    std::vector<uint8_t> image(kSessionImageSize);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>((i * 13 + i / 509 + row) & 0xFF);
    }
    if (chip.familyType != kFamily32Bit) {
        const int address = g_familyParams[chip.baseFamily].versionWordAddress;
        const auto at = static_cast<size_t>(chip.familyType == kFamily8051 ? address : 2 * address);
        std::copy(chip.versionId, chip.versionId + 2, image.begin() + static_cast<long>(at));
        image[at + 2] = 0;
        image[at + 3] = 0;
    }
    return image;
}

// True when the chip's flash holds the image over the span the family verifies (own bytes left
// out).
inline bool ChipHolds(const std::vector<uint8_t>& flash, const std::vector<uint8_t>& image, int row,
                      int family) {
    const FamilyParams& params = g_familyParams[family];
    const int span =
        g_targetChips[row].familyType == kFamily32Bit ? params.wordSumSpan : params.byteSumCount;
    return flash.size() >= static_cast<size_t>(span) &&
           std::equal(flash.begin() + 16, flash.begin() + span, image.begin() + 16);
}

class Lane {
public:
    // Waits are recorded and return at once unless realWaits is set.
    explicit Lane(const char* chipName, bool realWaits = false)
        : m_row(FindChipRow(chipName)), m_image(SessionImage(m_row)) {
        m_bench =
            std::make_unique<sim::SimulatedBench>(m_backend, m_row, m_image.data(), m_image.size());
        m_params = SessionParamsFor(m_row, m_image.data(), m_password.data());
        if (realWaits) {
            m_link.SetWaiter(nullptr);
        }
        m_session.SetLink(&m_link);
        m_session.SetSink(&m_sink);
        m_session.SetBootPageSource(TestBootPageSource());
    }

    // Discovery and the session, as a front end's worker runs them.
    void Run() {
        const TargetChip& chip = g_targetChips[m_row];
        m_link.SetExpectedReportSize(chip.reportSize);
        m_found = m_link.FindHidDevice(chip.vid, chip.pid);
        RunSession(m_session, m_params);
    }

    int Row() const { return m_row; }
    int Found() const { return m_found; }
    CollectingSink& Sink() { return m_sink; }
    const CollectingSink& Sink() const { return m_sink; }
    const HidLink& Link() const { return m_link; }
    IspSession& Session() { return m_session; }
    const IspSession& Session() const { return m_session; }
    bool ChipHoldsImage() const {
        return ChipHolds(m_bench->State().flash, m_image, m_row, m_session.m_chip.activeFamily);
    }

private:
    int m_row;
    std::vector<uint8_t> m_image;
    std::array<uint8_t, 4> m_password = {0x47, 0x01, 0x82, 0x53};
    RecordingWaiter m_waiter;
    sim::SimBackend m_backend;
    HidLink m_link{m_backend, &m_waiter};
    std::unique_ptr<sim::SimulatedBench> m_bench;
    SessionParams m_params;
    CollectingSink m_sink;
    IspSession m_session;
    int m_found = 0;
};

}  // namespace dorvel::test
