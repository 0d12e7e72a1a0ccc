// Figures of the kernel path for bench/run, measured inside the kernel rig's machine (bench/run
// boots it with this program in place of the rig's tests): what our per-report transport costs
// against a bare ioctl loop, and how far a whole session runs above the protocol's own waits.
// Each case fails only when it could not measure; the figures are printed as rows of bench/run's
// table, each line starting with "RIG-ROW " for bench/run to pick from the machine's console.

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "bench_table.h"
#include "firmware_file.h"
#include "hid/feature_report.h"
#include "hid/hid_link.h"
#include "hid/hid_slots.h"
#include "hid/recording_waiter.h"
#include "hid/report_trace.h"
#include "hid/wait.h"
#include "image/image_texts.h"
#include "isp/chip_table.h"
#include "isp/isp_session.h"
#include "isp/password.h"
#include "isp/session_dispatch.h"
#include "isp/session_params.h"
#include "session_params_for.h"
#include "vm_support.h"

namespace dorvel::kernel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPairs = 100;

// A row of bench/run's table on the machine's console, marked for bench/run to pick out.
void RowLine(const std::string& measure, double ratio, const std::string& target,
             const std::string& detail) {
    std::printf("RIG-ROW ");
    bench::PrintRow(measure, ratio, target, detail);
}
constexpr int kRounds = 5;  // the measures take turns; each keeps its best round

std::string Format(const char* format, double a, double b = 0, double c = 0, double d = 0) {
    char text[256];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

// Microseconds per call of `pair`, which does one set and one get; false stops the loop.
double MicrosecondsPerPair(const std::function<bool()>& pair, bool& ok) {
    ok = true;
    const auto start = Clock::now();
    for (int i = 0; i < kPairs && ok; ++i) {
        ok = pair();
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kPairs;
}

TEST(KernelBench, TransportCostAgainstABareIoctlLoop) {
    ServerFixture bench({"--chip", "KR8M454", "--file", Firmware("KR8M454-sample.KR8")}, 1);
    ASSERT_TRUE(bench.Ready());
    const TargetChip& chip = g_targetChips[FindChipRow("KR8M454")];
    HidLink link;
    link.SetExpectedReportSize(chip.reportSize);
    ASSERT_EQ(link.FindHidDevice(chip.vid, chip.pid), 1);
    const uint8_t request[8] = {0x01, 0xAA, 0x55, 0x00, 0, 0, 0, 0};  // Get Firmware Version
    uint8_t answer[8] = {};

    uint8_t report[9] = {};
    const auto ioctlPair = [&](int fd) {
        std::copy(request, request + 8, report + 1);
        report[0] = 0;
        if (::ioctl(fd, HIDIOCSFEATURE(sizeof report), report) < 0) {
            return false;
        }
        report[0] = 0;
        return ::ioctl(fd, HIDIOCGFEATURE(sizeof report), report) == 9;
    };
    // The rig shares the host's cores: taking turns and keeping each measure's best round keeps
    // a busy moment from landing on one measure only.
    double ours = 1e9;
    double bare = 1e9;
    double bareReopen = 1e9;
    bool ok = true;
    for (int round = 0; round < kRounds && ok; ++round) {
        bool each = false;
        ours = std::min(ours, MicrosecondsPerPair(
                                  [&] {
                                      return link.SetFeatureReport(request, 8, 0) &&
                                             link.GetFeatureReport(answer, 8, 0);
                                  },
                                  each));
        ok = ok && each;
        const int kept = ::open(bench.Nodes()[0].c_str(), O_RDWR | O_CLOEXEC);
        bare = std::min(bare, MicrosecondsPerPair([&] { return ioctlPair(kept); }, each));
        ok = ok && kept >= 0 && each;
        ::close(kept);
        // Nobody else may hold the node for this one: the first open of a node wakes the device.
        link.ReleaseDevice(0);
        bareReopen = std::min(bareReopen, MicrosecondsPerPair(
                                              [&] {
                                                  const int fd = ::open(bench.Nodes()[0].c_str(),
                                                                        O_RDWR | O_CLOEXEC);
                                                  const bool done = fd >= 0 && ioctlPair(fd);
                                                  ::close(fd);
                                                  return done;
                                              },
                                              each));
        ok = ok && each;
    }
    ASSERT_TRUE(ok);
    ASSERT_EQ(answer[0], 0x01);
    // The transport keeps its node open, so it should cost little more than the bare pair; the
    // pair with open/close is what it cost before.
    RowLine("Kernel transport: set+get / bare ioctl pair", ours / bare, "<= 1.3",
            Format("%.0f us against %.0f us; with open/close each time %.0f us", ours, bare,
                   bareReopen));
}

// Really waits, and adds up what the protocol asked for and how long the waits really took.
class SummingWaiter : public Waiter {
public:
    explicit SummingWaiter(Waiter& real) : m_real(real) {}
    void Sleep(int ms) override {
        const auto start = Clock::now();
        m_real.Sleep(ms);
        Add(ms, start);
    }
    void Spin(int ms) override {
        const auto start = Clock::now();
        m_real.Spin(ms);
        Add(ms, start);
    }
    double NowMs() override { return m_real.NowMs(); }
    double RequestedSeconds() const {
        std::lock_guard lock(m_mutex);
        return static_cast<double>(m_requestedMs) / 1000.0;
    }
    double TakenSeconds() const {
        std::lock_guard lock(m_mutex);
        return m_taken.count();
    }

private:
    void Add(int ms, Clock::time_point start) {
        std::lock_guard lock(m_mutex);
        m_requestedMs += ms;
        m_taken += Clock::now() - start;
    }
    Waiter& m_real;
    mutable std::mutex m_mutex;
    long long m_requestedMs = 0;
    std::chrono::duration<double> m_taken{0};
};

class CountingTrace : public ReportTrace {
public:
    void Start() override {}
    void Record(bool, bool ok, const uint8_t*, int) override {
        ++m_reports;
        m_failed += ok ? 0 : 1;
    }
    int m_reports = 0;
    int m_failed = 0;
};

class ResultSink : public SessionSink {
public:
    void Log(const std::string& text) override { m_log += text + "\n"; }
    void Stage(int) override {}
    void Progress(int) override {}
    bool ConfirmXtal(const std::string&) override { return true; }
    void Result(bool success) override { m_success = success; }
    std::string m_log;
    bool m_success = false;
};

TEST(KernelBench, SessionWallTimeAgainstTheWaitFloor) {
    const std::string chipName = "KR32M3x";
    const std::string file = Firmware("KR32M3x-sample.hex");
    ServerFixture bench({"--chip", chipName, "--file", file}, 1);
    ASSERT_TRUE(bench.Ready());
    ImageLoadState state;
    std::string error;
    ASSERT_TRUE(LoadFirmwareForChip(chipName, file, state, error)) << error;
    const int row = FindChipRow(chipName.c_str());
    const TargetChip& chip = g_targetChips[row];
    HidLink link;
    link.SetExpectedReportSize(chip.reportSize);
    ASSERT_EQ(link.FindHidDevice(chip.vid, chip.pid), 1);

    const PasswordCheck password = CheckPassword(image_texts::kDefaultPassword);
    SessionParams params = test::SessionParamsFor(row, state.image.data(), password.bytes);
    params.deviceMask = 1;
    IspSession session(link);
    ResultSink sink;
    session.SetSink(&sink);
    SummingWaiter waiter(link.GetWaiter());
    link.SetWaiter(&waiter);
    CountingTrace trace;
    link.SetTrace(&trace);
    const auto start = Clock::now();
    RunSession(session, params);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    link.SetTrace(nullptr);
    ASSERT_TRUE(sink.m_success) << sink.m_log;
    ASSERT_EQ(trace.m_failed, 0);
    const double floor = waiter.RequestedSeconds();
    const double waited = waiter.TakenSeconds();
    RowLine("Kernel session KR32M3x: wall / protocol wait floor", wall / floor, "-",
            Format("wall %.2f s, floor %.2f s, waits took %.2f s", wall, floor, waited) +
                Format("; %.0f reports, %.0f us each beyond the waits", trace.m_reports,
                       1e6 * (wall - waited) / trace.m_reports));
}

}  // namespace
}  // namespace dorvel::kernel
