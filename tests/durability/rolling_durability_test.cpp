// The rolling counter is the one value the program writes that a production line depends on:
// a counter that moves back hands out a serial number twice, a truncated file stops the line.
// These tests advance it in a child process and stop that process in every way it can stop:
// killed at a random moment, out of file space, refused by its folder.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "config/atomic_file.h"
#include "config/ini_file.h"
#include "image/image_buffer.h"
#include "isp/chip_table.h"
#include "rolling/rolling_code.h"
#include "workflow/serial_pool.h"

namespace dorvel {
namespace {

constexpr const char* kChip = "KR8M454";  // 8-bit: Word_Length 2 gives an 8-digit counter
constexpr int kKillTrials = 1000;
constexpr uid_t kNobody = 65534;

// The definition file with its counter; every complete version of the file is exactly this.
std::string IniText(uint64_t count) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "; rolling code of the line\r\n[Rolling Code]\r\nAddress=0x0100\r\n"
                  "Word_Length=2\r\nCount=%08" PRIx64 "\r\nStep=1\r\n",
                  count);
    return text;
}

// The counter of a complete file; none for anything else (truncated, mixed, empty, missing).
std::optional<uint64_t> CounterOf(const std::string& bytes) {
    const std::string before = "Count=";
    const size_t at = bytes.find(before);
    if (at == std::string::npos || at + before.size() + 8 > bytes.size()) {
        return std::nullopt;
    }
    const std::string digits = bytes.substr(at + before.size(), 8);
    char* end = nullptr;
    const uint64_t value = std::strtoull(digits.c_str(), &end, 16);
    if (end != digits.c_str() + 8 || bytes != IniText(value)) {
        return std::nullopt;
    }
    return value;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RollingDurabilityTest : public ::testing::Test {
protected:
    RollingDurabilityTest() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/dorvel-dur-XXXXXX";
        m_folder = ::mkdtemp(pattern.data());
        ::chmod(m_folder.c_str(), 0755);
        m_ini = m_folder + "/line.INI";
        WriteCounter(0);
    }
    ~RollingDurabilityTest() override {
        ::chmod(m_folder.c_str(), 0755);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    void WriteCounter(uint64_t count) {
        std::ofstream(m_ini, std::ios::binary | std::ios::trunc) << IniText(count);
        ::chmod(m_ini.c_str(), 0644);
    }

    // Files other than the INI file: temporary files a stopped write left behind.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder)) {
            if (entry.path() != m_ini) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }

    void RemoveLeftovers() {
        for (const std::string& name : Leftovers()) {
            std::filesystem::remove(m_folder + "/" + name);
        }
    }

    std::string m_folder;
    std::string m_ini;
};

// What a child reported back: whether the advance succeeded and its message.
struct ChildOutcome {
    bool ran = false;  // the child got as far as reporting
    bool ok = false;
    std::string message;
};

// Runs `prepare` (limits, privileges) and then one write of the counter in a child process.
ChildOutcome WriteInChild(const std::string& ini, ConfigResult (*write)(const std::string&),
                          const std::function<bool()>& prepare) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (!prepare()) {
            ::_exit(2);
        }
        const ConfigResult result = write(ini);
        const std::string report = (result.ok() ? "1" : "0") + result.message();
        const ssize_t written = ::write(fds[1], report.data(), report.size());
        ::_exit(written == static_cast<ssize_t>(report.size()) ? 0 : 3);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[512];
    ssize_t got = 0;
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) {
        report.append(buffer, static_cast<size_t>(got));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ChildOutcome outcome;
    outcome.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !report.empty();
    if (outcome.ran) {
        outcome.ok = report[0] == '1';
        outcome.message = report.substr(1);
    }
    return outcome;
}

// Kills the child after `delay`; false when it had ended by itself.
bool KilledAfter(pid_t pid, std::chrono::microseconds delay) {
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status);
}

// Average time of one advance here, so that the kills spread over whole writes.
std::chrono::microseconds TimeOfOneAdvance(const std::string& ini) {
    constexpr int kRounds = 40;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
        EXPECT_TRUE(AdvanceRollingValue(ini, kChip).ok());
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration_cast<std::chrono::microseconds>(elapsed / kRounds);
}

// A child advances the counter again and again and reports each completed advance on a pipe;
// it is killed at a random moment. The file must then hold a complete version whose counter is
// the last completed value or the one after it (the advance in flight), never less.
TEST_F(RollingDurabilityTest, KilledAtRandomMomentsLeavesTheOldOrTheNewFile) {
    const std::chrono::microseconds perAdvance = TimeOfOneAdvance(m_ini);
    uint64_t counter = CounterOf(ReadAll(m_ini)).value_or(0);
    ASSERT_EQ(counter, 40u);
    std::mt19937 random(20240501);
    // Up to three advances' time after the fork, so that most kills land inside a write.
    std::uniform_int_distribution<long> delay(0, 3 * std::max<long>(perAdvance.count(), 50));
    int leftoverTrials = 0;
    int killedInFlight = 0;
    for (int trial = 0; trial < kKillTrials; ++trial) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            for (int i = 0; i < 100000; ++i) {
                if (!AdvanceRollingValue(m_ini, kChip).ok() || ::write(fds[1], "+", 1) != 1) {
                    ::_exit(3);
                }
            }
            ::_exit(0);
        }
        ::close(fds[1]);
        ASSERT_TRUE(KilledAfter(pid, std::chrono::microseconds(delay(random))))
            << "trial " << trial << ": the child ended by itself";
        uint64_t completed = 0;
        char buffer[256];
        ssize_t got = 0;
        while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) {
            completed += static_cast<uint64_t>(got);
        }
        ::close(fds[0]);

        const std::string bytes = ReadAll(m_ini);
        const std::optional<uint64_t> now = CounterOf(bytes);
        ASSERT_TRUE(now.has_value()) << "trial " << trial << ": not a complete file:\n" << bytes;
        ASSERT_GE(*now, counter + completed) << "trial " << trial << ": the counter moved back";
        ASSERT_LE(*now, counter + completed + 1) << "trial " << trial;
        killedInFlight += *now == counter + completed + 1 ? 1 : 0;
        counter = *now;
        if (!Leftovers().empty()) {
            ++leftoverTrials;
            RemoveLeftovers();
        }
    }
    // How the kills fell, for whoever reads the log: some inside writes, some between them.
    std::printf("kill trials: %d, counter now %" PRIu64
                ", killed after the rename but before reporting: %d, temporary file left: %d\n",
                kKillTrials, counter, killedInFlight, leftoverTrials);
}

// Reads what a killed child wrote on its pipe: one letter and a hexadecimal value per line.
std::vector<std::pair<char, uint64_t>> ReadEvents(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(got));
    }
    std::vector<std::pair<char, uint64_t>> events;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
        events.emplace_back(text[start], std::strtoull(text.c_str() + start + 1, nullptr, 16));
    }
    return events;
}

// A gang of four takes serials from the pool at once, one unit in ten failing, and is killed at
// a random moment. However the kills fall: the file is complete, its counter never moves back and
// is past every value a unit was given, and no value goes to two units that passed.
TEST_F(RollingDurabilityTest, GangOfFourKilledAtRandomMomentsNeverRepeatsAValue) {
    const std::chrono::microseconds perAdvance = TimeOfOneAdvance(m_ini);
    uint64_t counter = CounterOf(ReadAll(m_ini)).value_or(0);
    std::mt19937 random(20261213);
    std::uniform_int_distribution<long> delay(0, 6 * std::max<long>(perAdvance.count(), 50));
    std::set<uint64_t> passed;
    for (int trial = 0; trial < kKillTrials; ++trial) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            IniSerialPool pool(m_ini, FindChipRow(kChip), ImageBuffer::size());
            auto unit = [&pool, fd = fds[1]](unsigned seed) {
                for (unsigned n = seed;; n += 4) {
                    SerialTicket ticket;
                    char line[32];
                    if (!pool.Take(ticket) || !ticket.has) {
                        ::_exit(3);
                    }
                    const uint64_t value = ticket.value;
                    const bool used = n % 10 != 3;  // one unit in ten fails
                    pool.Settle(ticket, used);
                    const int length = std::snprintf(line, sizeof line, "%c%" PRIx64 "\n",
                                                     used ? 'P' : 'F', value);
                    if (::write(fd, line, static_cast<size_t>(length)) != length) {
                        ::_exit(3);
                    }
                }
            };
            std::vector<std::thread> gang;
            for (unsigned i = 0; i < 4; ++i) {
                gang.emplace_back(unit, i);
            }
            for (std::thread& thread : gang) {
                thread.join();
            }
            ::_exit(0);
        }
        ::close(fds[1]);
        ASSERT_TRUE(KilledAfter(pid, std::chrono::microseconds(delay(random))))
            << "trial " << trial << ": the child ended by itself";
        const std::vector<std::pair<char, uint64_t>> events = ReadEvents(fds[0]);
        ::close(fds[0]);

        const std::string bytes = ReadAll(m_ini);
        const std::optional<uint64_t> now = CounterOf(bytes);
        ASSERT_TRUE(now.has_value()) << "trial " << trial << ": not a complete file:\n" << bytes;
        ASSERT_GE(*now, counter) << "trial " << trial << ": the counter moved back";
        for (const auto& [kind, value] : events) {
            ASSERT_GE(value, counter) << "trial " << trial << ": a value from before the run";
            ASSERT_LT(value, *now) << "trial " << trial << ": the file may give it again";
            if (kind == 'P') {
                ASSERT_TRUE(passed.insert(value).second)
                    << "trial " << trial << ": " << value << " went to two units that passed";
            }
        }
        counter = *now;
        RemoveLeftovers();
    }
    std::printf("gang kill trials: %d, counter now %" PRIu64 ", values of passed units: %zu\n",
                kKillTrials, counter, passed.size());
}

// The three layers that write the counter: the INI writer itself, the advance after a unit
// passed, and a gang's reservation before a unit is touched. A failed write must fail the same
// way at each: with the file's or folder's name and the system's reason, the previous file
// untouched and no stray file beside it.
struct CounterWriter {
    const char* name;
    ConfigResult (*write)(const std::string& ini);
};

constexpr CounterWriter kCounterWriters[] = {
    {"ini_value",
     [](const std::string& ini) {
         return WriteIniString(ini, "Rolling Code", "Count", "000000ff");
     }},
    {"rolling_advance", [](const std::string& ini) { return AdvanceRollingValue(ini, kChip); }},
    {"serial_reserve",
     [](const std::string& ini) {
         IniSerialPool pool(ini, FindChipRow(kChip), ImageBuffer::size());
         SerialTicket ticket;
         return pool.Take(ticket);
     }},
};

// How much file space a write has: none, one byte, half the file, one byte short of it, all of
// it; or no limit at all.
enum class Room { kNone, kOneByte, kHalf, kOneShort, kWholeFile, kUnlimited };

struct WriteFailure {
    const char* name;
    Room room;
    bool readOnlyFolder;  // the folder refuses the user (root gives up its privileges)
    int reason;           // errno whose text the message carries
    bool namesFolder;     // the message names the folder rather than the file
};

constexpr WriteFailure kWriteFailures[] = {
    {"no_file_space", Room::kNone, false, EFBIG, false},
    {"one_byte_of_file_space", Room::kOneByte, false, EFBIG, false},
    {"half_the_file", Room::kHalf, false, EFBIG, false},
    {"one_byte_short", Room::kOneShort, false, EFBIG, false},
    {"read_only_folder", Room::kUnlimited, true, EACCES, true},
};

void PrintTo(const CounterWriter& writer, std::ostream* out) {
    *out << writer.name;
}
void PrintTo(const WriteFailure& failure, std::ostream* out) {
    *out << failure.name;
}

class CounterWriteFailureTest
    : public RollingDurabilityTest,
      public ::testing::WithParamInterface<std::tuple<CounterWriter, WriteFailure>> {};

rlim_t FileSizeLimit(Room room, rlim_t size) {
    switch (room) {
        case Room::kNone:
            return 0;
        case Room::kOneByte:
            return 1;
        case Room::kHalf:
            return size / 2;
        case Room::kOneShort:
            return size - 1;
        case Room::kWholeFile:
            return size;
        case Room::kUnlimited:
            break;
    }
    return RLIM_INFINITY;
}

// Out of file space, the write fails part-way, as on a full disk; in a read-only folder the
// replacement cannot even be created.
std::function<bool()> Limits(Room room, bool readOnlyFolder, rlim_t size) {
    if (readOnlyFolder) {
        return [] {
            if (::geteuid() != 0) {
                return true;
            }
            return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
        };
    }
    const rlim_t limit = FileSizeLimit(room, size);
    return [limit] {
        std::signal(SIGXFSZ, SIG_IGN);  // an oversized write fails instead of killing
        const rlimit fileSize{limit, limit};
        return ::setrlimit(RLIMIT_FSIZE, &fileSize) == 0;
    };
}

TEST_P(CounterWriteFailureTest, FailsWithItsReasonAndKeepsThePreviousFile) {
    const auto& [writer, failure] = GetParam();
    WriteCounter(0x41);
    if (failure.readOnlyFolder) {
        ASSERT_EQ(::chmod(m_folder.c_str(), 0555), 0);
    }
    const ChildOutcome outcome = WriteInChild(
        m_ini, writer.write, Limits(failure.room, failure.readOnlyFolder, IniText(0x41).size()));
    ASSERT_TRUE(outcome.ran) << "the child could not set its limits";
    EXPECT_FALSE(outcome.ok);
    const std::string& named = failure.namesFolder ? m_folder : m_ini;
    EXPECT_NE(outcome.message.find(named), std::string::npos) << outcome.message;
    EXPECT_NE(outcome.message.find(std::strerror(failure.reason)), std::string::npos)
        << outcome.message;
    EXPECT_EQ(ReadAll(m_ini), IniText(0x41));
    EXPECT_TRUE(Leftovers().empty());
}

class CounterWriterTest : public RollingDurabilityTest,
                          public ::testing::WithParamInterface<CounterWriter> {};

// Exactly the file's size is room enough: the limits above fail the write, not the test.
TEST_P(CounterWriterTest, RoomForTheWholeFileIsEnough) {
    const CounterWriter& writer = GetParam();
    WriteCounter(0x41);
    const ChildOutcome outcome =
        WriteInChild(m_ini, writer.write, Limits(Room::kWholeFile, false, IniText(0x41).size()));
    ASSERT_TRUE(outcome.ran);
    EXPECT_TRUE(outcome.ok) << outcome.message;
    EXPECT_NE(ReadAll(m_ini), IniText(0x41));
    EXPECT_TRUE(CounterOf(ReadAll(m_ini)).has_value()) << ReadAll(m_ini);
    EXPECT_TRUE(Leftovers().empty());
}

INSTANTIATE_TEST_SUITE_P(LayersAndFailures, CounterWriteFailureTest,
                         ::testing::Combine(::testing::ValuesIn(kCounterWriters),
                                            ::testing::ValuesIn(kWriteFailures)),
                         [](const auto& testCase) {
                             return std::string(std::get<0>(testCase.param).name) + "_" +
                                    std::get<1>(testCase.param).name;
                         });

INSTANTIATE_TEST_SUITE_P(Layers, CounterWriterTest, ::testing::ValuesIn(kCounterWriters),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace dorvel
