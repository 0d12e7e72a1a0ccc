/*
 * Builds each unit of one chip row with its own merged settings and sets the backend's clock, then
 * plugs the units in, either at once or from a background thread on a schedule. The plugger thread
 * sleeps on a condition variable, so the destructor can wake it, stop it and join it before it
 * takes every unit off the bus.
 */
#include "sim/simulated_bench.h"

#include <chrono>

#include "isp/chip_table.h"

namespace dorvel::sim {

SimulatedBench::SimulatedBench(SimBackend& backend, int row, const uint8_t* image, size_t imageSize,
                               const SimSettings& settings) {
    // An out-of-range row leaves m_units empty, so UnitCount() is 0 and the destructor has nothing
    // to unplug.
    if (row < 0 || row >= kTargetChipCount) {
        return;  // CheckSimSettingsForChip names the problem; nothing is attached
    }
    backend.SetClock(settings.fastClock ? WaitClock::kFast : WaitClock::kReal);
    for (int index = 0; index < settings.devices; ++index) {
        auto unit = std::make_shared<SimulatedUnit>(backend, row, image, imageSize,
                                                    SettingsForUnit(settings, index), index);
        m_units.push_back(std::move(unit));
    }
    // With neither delay set, every unit is plugged in before the constructor returns and no
    // thread is started.
    if (settings.attachAfterMs == 0 && settings.attachEveryMs == 0) {
        for (const std::shared_ptr<SimulatedUnit>& unit : m_units) {
            unit->Plug();
        }
        return;
    }
    // The two delays are copied into the lambda so the thread never reads the settings reference
    // after the constructor returns.
    m_plugger = std::thread([this, after = settings.attachAfterMs, every = settings.attachEveryMs] {
        PlugLater(after, every);
    });
}

void SimulatedBench::PlugLater(int afterMs, int everyMs) {
    const auto start = std::chrono::steady_clock::now();
    for (size_t index = 0; index < m_units.size(); ++index) {
        // Each deadline is counted from one start, so unit i is due at after + i * every: after
        // 500 and every 2000 give 500, 2500 and 4500 ms. wait_until returns true only when
        // m_closing is set, and the remaining units then stay unplugged.
        const auto due = start + std::chrono::milliseconds(afterMs) +
                         std::chrono::milliseconds(everyMs) * static_cast<int>(index);
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_until(lock, due, [this] { return m_closing; })) {
            return;
        }
        // Plug runs without m_mutex held, so the destructor can still set m_closing while a unit
        // attaches.
        lock.unlock();
        m_units[index]->Plug();
    }
}

SimulatedBench::~SimulatedBench() {
    // Only a running plugger needs stopping. It is joined before the units are unplugged, so no
    // unit can be plugged back in after the loop below.
    if (m_plugger.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_wake.notify_all();
        m_plugger.join();
    }
    for (const std::shared_ptr<SimulatedUnit>& unit : m_units) {
        unit->Unplug();
    }
}

}  // namespace dorvel::sim
