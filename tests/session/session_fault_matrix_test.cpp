// Every command and raw report of every flow, made to misbehave in every way a device can: the
// session must stop with the flow's own line where the flow stops, go on where the flow goes on,
// never succeed unless the chip really holds what a clean run leaves, deliver exactly one result,
// and never write outside the image buffer.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "command_lines.h"
#include "isp/chip_table.h"
#include "session_bench.h"

namespace dorvel::test {
namespace {

using Setup = std::function<void(SessionBench&)>;

struct MatrixFlow {
    const char* name;
    int row;
    Setup setup;
    bool xtalReadGoesOn;  // the first Get Code Option of the X'tal check goes on after a failure
};

void Variant1(SessionBench& bench) {
    bench.Device().m_version[3] = 1;
    bench.StampImage(bench.Device().m_version,
                     g_targetChips[bench.Params().chipRow].baseFamily + 1);
}

const MatrixFlow kFlows[] = {
    {"ProgramWithXtalCheck", 0, [](SessionBench&) {}, true},
    {"ProgramKeepOptionWord", 1, [](SessionBench&) {}, false},
    {"ProgramKeepOptionWordPlain", 4, [](SessionBench&) {}, false},
    {"ProgramNoOption", 8, [](SessionBench&) {}, false},
    {"ProgramOptionPageWhole", 8, Variant1, false},
    // The chip's option word differs from the one the flow writes, so a word that is not sent
    // shows in the page verify.
    {"ProgramOptionPageWord", 15, [](SessionBench& b) { b.Device().m_flash[0x1FF8] ^= 0xFF; },
     false},
    {"ProgramTouchPanel", 6, [](SessionBench&) {}, false},
    {"Program32BitWithCheckData", 9,
     [](SessionBench& b) {
         b.Session().SetCheckData(true, 0x0BADCAFE);
         b.Device().m_checkData = 0x0BADCAFE;
     },
     false},
    {"Program32BitKR32M82", 13, [](SessionBench&) {}, false},
    {"Program32BitKR32M32B", 14, [](SessionBench& b) { b.Params().codeSecurityLevel = 2; }, false},
    {"Program32BitKR32M40", 17, [](SessionBench& b) { b.Params().codeSecurityLevel = 3; }, false},
    {"Program64Byte8Bit", 12, [](SessionBench&) {}, false},
    {"Program8051", 16, [](SessionBench&) {}, false},
};

struct Expectation {
    enum Outcome { kAny, kFail, kSucceed } outcome = kAny;
    std::string lastLine;  // for kFail, when not empty
    std::string present;   // a line the log must hold, when not empty
};

Expectation Fail(std::string line) {
    return {Expectation::kFail, std::move(line), {}};
}
Expectation Succeed(std::string present = {}) {
    return {Expectation::kSucceed, {}, std::move(present)};
}

// Where the report stands in a clean run of the flow.
struct Target {
    int index;  // 1-based
    ReportNote note;
    bool xtalRead;   // part of the first option read of the X'tal check
    bool blankRead;  // 32-bit: the plain read of the blank check
    int blockRun;    // blocks: 0 program, 1 and 2 the option page's runs
};

Expectation Expect(const MatrixFlow& flow, const Target& target, Fault fault) {
    const ReportNote& note = target.note;
    const bool lost = fault == Fault::kUnplug;
    const bool wide = g_targetChips[flow.row].familyType == kFamily32Bit;
    switch (note.role) {
        case Role::kSwitch:
            return Fail("Failed to return Kernel Mode!!");
        case Role::kCommand:
        case Role::kPoll:
            if (note.code == 0x07) {
                return Fail("Reset Failed!!");
            }
            if (target.xtalRead) {
                return lost ? Fail(Line("Command Out :", 0x03))
                            : Succeed(Line("Command Out :", note.code));
            }
            return Fail(Line("Command Out :", note.code));
        case Role::kAnswer:
            if (target.xtalRead) {
                if (lost) {
                    return Fail(Line("Command Out :", 0x03));
                }
                if (fault == Fault::kFailRead) {
                    return Succeed(Line("Command In :", note.code));
                }
                if (fault == Fault::kBadHeader) {
                    return Succeed(Line("Command Header :", note.code));
                }
                return {};
            }
            if (fault == Fault::kFailRead || lost) {
                return Fail(Line("Command In :", note.code));
            }
            if (fault == Fault::kBadHeader) {
                return note.code == 0x20 ? Succeed() : Fail(Line("Command Header :", note.code));
            }
            if (fault == Fault::kRefuse) {
                if (StatusChecked(note.code)) {
                    return Fail(Line("Command Response :", note.code));
                }
                if ((note.code == 0x01 && !wide) || note.code == 0x21) {
                    return Fail("Command Response :FW Version is not for this chip.  Failed!!");
                }
                if (note.code == 0x0B) {
                    return Fail("Command Response :Check Data fail. Failed!!");
                }
            }
            return {};
        case Role::kBlock:
            if (target.blockRun == 0) {
                return Fail("Program Failed!!");
            }
            if (lost) {
                return Fail(Line("Command Out :", 0x06));
            }
            return {Expectation::kFail, "Code Option Data Verify Failed!!",
                    note.address == 0x0FFC ? std::string() : "Code Option Program Failed!!"};
        case Role::kAck:
            if (fault == Fault::kFailRead || fault == Fault::kBadHeader ||
                fault == Fault::kRefuse) {
                return Succeed();  // read again
            }
            return Fail("Blank Check OK!!");  // nothing of its own after the last good line
        case Role::kPlainRead:
            if (fault == Fault::kFailRead || lost) {
                return Fail(target.blankRead ? "Blank Check Failed!!" : "Data Verify Failed!!");
            }
            return {};
        default:
            return {};
    }
}

// The reports worth aiming at: every command, answer and poll, and from each run of blocks the
// first two and the last (with the acknowledge reads that follow them).
std::vector<Target> Targets(const MatrixFlow& flow, const std::vector<ReportNote>& notes) {
    std::vector<Target> targets;
    bool beforeEncryption = true;
    int blockRun = -1;
    bool inRun = false;
    int plainReads = 0;
    const bool erases = flow.row != 13 && flow.row != 14;
    for (size_t i = 0; i < notes.size(); ++i) {
        const ReportNote& note = notes[i];
        const bool data = note.role == Role::kBlock || note.role == Role::kAck;
        if (data && !inRun) {
            ++blockRun;
        }
        inRun = data;
        if (note.code == 0x03 && note.role == Role::kCommand) {
            beforeEncryption = false;
        }
        Target target{static_cast<int>(i) + 1, note, false, false, blockRun};
        target.xtalRead = flow.xtalReadGoesOn && beforeEncryption && note.code == 0x09;
        if (note.role == Role::kPlainRead) {
            target.blankRead = erases && plainReads++ == 0;
        }
        if (data) {
            size_t first = i;
            while (first > 0 &&
                   (notes[first - 1].role == Role::kBlock || notes[first - 1].role == Role::kAck)) {
                --first;
            }
            size_t last = i;
            while (last + 1 < notes.size() &&
                   (notes[last + 1].role == Role::kBlock || notes[last + 1].role == Role::kAck)) {
                ++last;
            }
            const size_t stride =
                notes[first + 1 <= last ? first + 1 : first].role == Role::kAck ? 2 : 1;
            const bool keep = i < first + 2 * stride || i + stride > last;
            if (!keep) {
                continue;
            }
        }
        targets.push_back(target);
    }
    return targets;
}

std::vector<Fault> FaultsFor(const ReportNote& note) {
    if (note.isSet) {
        return {Fault::kFailSend, Fault::kUnplug};
    }
    return {Fault::kFailRead, Fault::kBadHeader, Fault::kRefuse, Fault::kBusyForever,
            Fault::kUnplug};
}

const char* FaultName(Fault fault) {
    switch (fault) {
        case Fault::kFailSend:
            return "fail-send";
        case Fault::kFailRead:
            return "fail-read";
        case Fault::kBadHeader:
            return "bad-header";
        case Fault::kRefuse:
            return "refuse";
        case Fault::kBusyForever:
            return "busy-forever";
        case Fault::kUnplug:
            return "unplug";
        default:
            return "none";
    }
}

// Image bytes a flow may change: the device's option bytes that it keeps or merges.
bool MayChange(int row, size_t offset) {
    if (row == 1 || row == 4) {
        const size_t options =
            2 * static_cast<size_t>(
                    g_familyParams[g_targetChips[row].baseFamily].codeOptionWordAddress);
        return offset == options || offset == options + 1;
    }
    return row == 12 && offset >= 0x7FF0 && offset <= 0x7FFD;
}

const char* const kLockedLine = "Security bit is Enabled. Code Option can not be updated!!";

bool Logged(const SessionBench& bench, const std::string& line) {
    const std::vector<std::string> logs = bench.Logs();
    return std::find(logs.begin(), logs.end(), line) != logs.end();
}

// The flash a flow writes from the device's option answers: the option page of the chips that
// have one, else the option block.
std::pair<long, long> OptionRange(int row, const FakeLoader& device) {
    switch (row) {
        case 8:
        case 15:
        case 19:
            return {0x1E00, 0x2000};
        case 12:
            return {0x7E00, 0x8000};
        default: {
            const auto from = static_cast<long>(device.OptionBlockOffset());
            return {from, from + static_cast<long>(device.OptionBlockSize())};
        }
    }
}

struct CleanRun {
    std::vector<ReportNote> notes;
    std::vector<uint8_t> flash;
    std::vector<uint16_t> securityWrites;
};

class FaultMatrix : public testing::TestWithParam<MatrixFlow> {};

TEST_P(FaultMatrix, EveryReportEveryFault) {
    const MatrixFlow& flow = GetParam();
    CleanRun clean;
    {
        SessionBench bench(flow.row);
        flow.setup(bench);
        bench.Run();
        ASSERT_EQ(bench.Results(), std::vector<int>{1});
        clean = {bench.Device().m_notes, bench.Device().m_flash, bench.Device().m_securityWrites};
    }
    int sessions = 0;
    for (const Target& target : Targets(flow, clean.notes)) {
        for (const Fault fault : FaultsFor(target.note)) {
            SCOPED_TRACE(testing::Message()
                         << flow.name << " report " << target.index << " role "
                         << static_cast<int>(target.note.role) << " code 0x" << std::hex
                         << static_cast<int>(target.note.code) << std::dec << " part "
                         << static_cast<int>(target.note.part) << " " << FaultName(fault));
            SessionBench bench(flow.row);
            flow.setup(bench);
            const std::vector<uint8_t> initialFlash = bench.Device().m_flash;
            bench.Device().m_faultAt = target.index;
            bench.Device().m_fault = fault;
            bench.Run();
            ++sessions;

            const std::vector<int> results = bench.Results();
            ASSERT_EQ(results.size(), 1u);
            ASSERT_TRUE(bench.TotalTimeThenResultLast());
            EXPECT_TRUE(bench.GuardsIntact());
            for (const size_t offset : bench.ImageChanges()) {
                EXPECT_TRUE(MayChange(flow.row, offset)) << "image changed at " << offset;
            }
            const bool succeeded = results[0] == 1;
            if (succeeded) {
                // Success means the chip holds exactly what a clean run leaves, apart from its
                // options, which a flow builds from what the device answered. A chip that said
                // it was secured must have kept its options untouched.
                const FakeLoader& device = bench.Device();
                const auto [from, to] = OptionRange(flow.row, device);
                std::vector<uint8_t> flash = device.m_flash;
                std::vector<uint8_t> cleanFlash = clean.flash;
                if (Logged(bench, kLockedLine)) {
                    EXPECT_TRUE(std::equal(flash.begin() + from, flash.begin() + to,
                                           initialFlash.begin() + from))
                        << "a secured chip's options were written";
                }
                std::fill(flash.begin() + from, flash.begin() + to, 0);
                std::fill(cleanFlash.begin() + from, cleanFlash.begin() + to, 0);
                EXPECT_TRUE(flash == cleanFlash) << "succeeded on a chip unlike the clean run's";
                EXPECT_EQ(device.m_userModeReturns, 1);
                EXPECT_EQ(device.m_securityWrites, clean.securityWrites);
            }
            const Expectation expected = Expect(flow, target, fault);
            if (expected.outcome == Expectation::kSucceed) {
                EXPECT_TRUE(succeeded) << "the flow should have gone on";
            }
            if (expected.outcome == Expectation::kFail) {
                EXPECT_FALSE(succeeded);
                if (!expected.lastLine.empty()) {
                    EXPECT_EQ(bench.LastLog(), expected.lastLine);
                }
            }
            if (!expected.present.empty()) {
                EXPECT_TRUE(Logged(bench, expected.present)) << "missing: " << expected.present;
            }
        }
    }
    RecordProperty("sessions", sessions);
}

INSTANTIATE_TEST_SUITE_P(Flows, FaultMatrix, testing::ValuesIn(kFlows),
                         [](const testing::TestParamInfo<MatrixFlow>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace dorvel::test
