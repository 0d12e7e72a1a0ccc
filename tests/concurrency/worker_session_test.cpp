// A front end runs each session on a worker thread. Log, Stage, Progress and ConfirmXtal are
// handed to the front end's own thread and the worker waits until they have been handled (the
// text of Log is read there, while the worker waits); Result is handed over without waiting and
// exactly once. This test builds that arrangement in miniature against the simulated bench and
// checks that the front end sees exactly what a direct, single-threaded run sees. Its real
// purpose is the ThreadSanitizer build (tools/tsan-build), which checks that the hand-over is
// the only thing the two threads share.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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
#include "sim/sim_settings.h"
#include "sim/simulated_bench.h"

namespace dorvel {
namespace {

// What a front end shows, in order.
struct Shown {
    std::vector<std::string> lines;  // log lines, stages as "stage N", progress as "N%"
    std::vector<std::string> questions;
    std::vector<bool> results;
};

// The front end's event loop: tasks posted by the worker run here, one at a time.
class FrontEndLoop {
public:
    void Post(std::function<void()> task) {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_wake.notify_one();
    }

    // Runs tasks until one of them calls Quit and nothing is left.
    void Run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_tasks.empty() || m_quit; });
            if (m_tasks.empty()) {
                return;
            }
            std::function<void()> task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }

    void Quit() {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_quit = false;
};

// The window's side of the sink: every call but Result blocks the worker until the front end
// has run it; Result is posted and the worker goes on to end.
class BlockingSink : public SessionSink {
public:
    BlockingSink(FrontEndLoop& loop, Shown& shown, bool xtalAnswer)
        : m_loop(loop), m_shown(shown), m_xtalAnswer(xtalAnswer) {}

    void Log(const std::string& text) override {
        // The front end reads the worker's own string: valid only while the worker waits.
        RunOnFrontEnd([this, &text] { m_shown.lines.push_back(text); });
    }
    void Stage(int code) override {
        RunOnFrontEnd([this, code] { m_shown.lines.push_back("stage " + std::to_string(code)); });
    }
    void Progress(int position) override {
        RunOnFrontEnd(
            [this, position] { m_shown.lines.push_back(std::to_string(position) + "%"); });
    }
    bool ConfirmXtal(const std::string& question) override {
        bool answer = false;
        RunOnFrontEnd([this, &question, &answer] {
            m_shown.questions.push_back(question);
            answer = m_xtalAnswer;
        });
        return answer;
    }
    void Result(bool success) override {
        m_loop.Post([this, success] {
            m_shown.results.push_back(success);
            m_loop.Quit();
        });
    }

private:
    void RunOnFrontEnd(const std::function<void()>& task) {
        std::mutex doneMutex;
        std::condition_variable doneSignal;
        bool done = false;
        m_loop.Post([&] {
            task();
            std::lock_guard lock(doneMutex);
            done = true;
            doneSignal.notify_one();
        });
        std::unique_lock lock(doneMutex);
        doneSignal.wait(lock, [&done] { return done; });
    }

    FrontEndLoop& m_loop;
    Shown& m_shown;
    bool m_xtalAnswer;
};

// The same calls recorded on the calling thread: the reference.
class DirectSink : public SessionSink {
public:
    DirectSink(Shown& shown, bool xtalAnswer) : m_shown(shown), m_xtalAnswer(xtalAnswer) {}
    void Log(const std::string& text) override { m_shown.lines.push_back(text); }
    void Stage(int code) override { m_shown.lines.push_back("stage " + std::to_string(code)); }
    void Progress(int position) override {
        m_shown.lines.push_back(std::to_string(position) + "%");
    }
    bool ConfirmXtal(const std::string& question) override {
        m_shown.questions.push_back(question);
        return m_xtalAnswer;
    }
    void Result(bool success) override { m_shown.results.push_back(success); }

private:
    Shown& m_shown;
    bool m_xtalAnswer;
};

struct Case {
    const char* chip;
    const char* settings;
    bool xtalAnswer;
    int imageTweak;  // image offset set to 0x10 (-1: none), to raise the X'tal question
    bool asks;       // the session asks the X'tal question
    bool succeeds;
};

// A bench for the case's chip, found by the real discovery; the session object is reused for
// every run, as the window reuses its own.
class WorkerSessionTest : public ::testing::TestWithParam<Case> {
protected:
    WorkerSessionTest() : m_row(FindChipRow(GetParam().chip)), m_image(kSessionImageSize) {
        for (size_t i = 0; i < m_image.size(); ++i) {
            m_image[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
        }
        const TargetChip& chip = g_targetChips[m_row];
        if (chip.familyType != kFamily32Bit) {
            const int address = g_familyParams[chip.baseFamily].versionWordAddress;
            const auto at =
                static_cast<size_t>(chip.familyType == kFamily8051 ? address : 2 * address);
            std::copy(chip.versionId, chip.versionId + 2, m_image.begin() + static_cast<long>(at));
            m_image[at + 2] = 0;
            m_image[at + 3] = 0;
        }
        if (GetParam().imageTweak >= 0) {
            m_image[static_cast<size_t>(GetParam().imageTweak)] = 0x10;
        }
        m_session.SetBootPageSource(TestBootPageSource());
        m_session.SetLink(&m_link);
    }

    // One session from a fresh bench and discovery, with `sink`, on the thread `run` gives it.
    void RunSession(SessionSink& sink, const std::function<void(std::function<void()>)>& run) {
        const sim::SimSettingsResult parsed = sim::ParseSimSettings(GetParam().settings);
        ASSERT_TRUE(parsed.Ok()) << parsed.error;
        std::vector<uint8_t> image = m_image;
        sim::SimulatedBench bench(m_backend, m_row, image.data(), image.size(), parsed.settings);
        const TargetChip& chip = g_targetChips[m_row];
        m_link.SetExpectedReportSize(chip.reportSize);
        ASSERT_EQ(m_link.FindHidDevice(chip.vid, chip.pid), 1);
        const uint8_t password[4] = {0x47, 0x01, 0x82, 0x53};
        SessionParams params = test::SessionParamsFor(m_row, image.data(), password);
        m_session.SetSink(&sink);
        run([this, &params] { dorvel::RunSession(m_session, params); });
    }

    int m_row;
    std::vector<uint8_t> m_image;
    RecordingWaiter m_waiter;
    sim::SimBackend m_backend;
    HidLink m_link{m_backend, &m_waiter};
    IspSession m_session;
};

std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
    return std::string(param.param.chip) + "_" + std::to_string(param.index);
}

TEST_P(WorkerSessionTest, FrontEndSeesWhatADirectRunSees) {
    Shown direct;
    DirectSink directSink(direct, GetParam().xtalAnswer);
    RunSession(directSink, [](const std::function<void()>& session) { session(); });
    ASSERT_EQ(direct.results, std::vector<bool>{GetParam().succeeds});
    ASSERT_EQ(direct.questions.size(), GetParam().asks ? 1u : 0u);

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Shown shown;
        FrontEndLoop loop;
        BlockingSink sink(loop, shown, GetParam().xtalAnswer);
        RunSession(sink, [&loop](const std::function<void()>& session) {
            std::thread worker(session);
            loop.Run();  // serves the worker's calls until its result has been handed over
            worker.join();
        });
        EXPECT_EQ(shown.results, direct.results);
        EXPECT_EQ(shown.questions, direct.questions);
        // The run time in the last line comes from the waiter's clock; the rest is identical.
        ASSERT_EQ(shown.lines.size(), direct.lines.size());
        EXPECT_TRUE(std::equal(shown.lines.begin(), shown.lines.end() - 1, direct.lines.begin()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Chips, WorkerSessionTest,
    ::testing::Values(Case{"KR8M454", "", true, -1, false, true},  // 8-bit, direct commands
                      Case{"KR8M454", "xtal=0x20", true, 2 * 0x27FC + 6, true, true},
                      Case{"KR8M454", "xtal=0x20", false, 2 * 0x27FC + 6, true, false},
                      Case{"KR32M60", "busy=2", true, -1, false, true},  // 64-byte reports
                      Case{"KR8M734", "busy=3", true, -1, false, true},  // polled command set
                      Case{"KR8M454", "refuse=0x04", true, -1, false, false}),
    CaseName);

}  // namespace
}  // namespace dorvel
