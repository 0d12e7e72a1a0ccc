// The serials of a run from the INI's counter: the file always holds a value no unit has been
// given, a failed unit's value is the next one taken, and a run ends with the counter where the
// one-unit rule (advance after each success) would have left it, except for the values it could
// not give out again.

#include "workflow/serial_pool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "image/image_buffer.h"
#include "isp/chip_table.h"
#include "platform/folders.h"

namespace dorvel {
namespace {

constexpr const char* kChip = "KR32M3x";  // one 4-byte word: 8 digits

class SerialPoolTest : public testing::Test {
protected:
    SerialPoolTest() {
        m_dir = CreateTemporaryFolder("dorvel-pool-").value_or("");
        m_ini = m_dir + "/fw.INI";
    }
    ~SerialPoolTest() override { std::filesystem::remove_all(m_dir); }

    void WriteIni(const std::string& count, const std::string& step = "10") {
        std::ofstream(m_ini, std::ios::binary)
            << "[Rolling Code]\r\nAddress=0x3000\r\nWord_Length=1\r\nCount=" << count
            << "\r\nStep=" << step << "\r\n";
    }
    std::string Count() const {
        std::ifstream in(m_ini, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        const size_t at = text.find("Count=");
        return text.substr(at + 6, text.find('\r', at) - at - 6);
    }
    IniSerialPool MakePool() const {
        return IniSerialPool(m_ini, FindChipRow(kChip), ImageBuffer::size());
    }

    std::string m_dir;
    std::string m_ini;
};

struct PoolCase {
    const char* name;
    // "T100": the next take gives 0x100 and the file then holds `fileAfter` (when given);
    // "P100"/"F100": the unit with 0x100 passed/failed.
    const char* steps;
    const char* countAtEnd;
    std::vector<std::string> unused;
};

class PoolRun : public SerialPoolTest, public testing::WithParamInterface<PoolCase> {};

TEST_P(PoolRun, GivesEveryValueOnceAndBackAfterAFailure) {
    const PoolCase& c = GetParam();
    WriteIni("00000100");
    IniSerialPool pool = MakePool();
    std::istringstream steps(c.steps);
    uint64_t highest = 0;
    for (std::string step; steps >> step;) {
        const uint64_t value = std::strtoull(step.c_str() + 1, nullptr, 16);
        if (step[0] == 'T') {
            SerialTicket ticket;
            ASSERT_TRUE(pool.Take(ticket)) << step;
            ASSERT_TRUE(ticket.has);
            EXPECT_EQ(ticket.value, value) << step;
            highest = std::max(highest, ticket.value);
            // A run killed now must not give the value again.
            EXPECT_EQ(std::strtoull(Count().c_str(), nullptr, 16), highest + 0x10) << step;
        } else {
            pool.Settle({true, value, {}}, step[0] == 'P');
        }
    }
    std::vector<std::string> unused;
    ASSERT_TRUE(pool.Close(unused));
    EXPECT_EQ(Count(), c.countAtEnd);
    EXPECT_EQ(unused, c.unused);
}

INSTANTIATE_TEST_SUITE_P(
    Pool, PoolRun,
    testing::Values(PoolCase{"OnePasses", "T100 P100", "00000110", {}},
                    // The file gets back its own text, digits as they were written.
                    PoolCase{"OneFails", "T100 F100", "00000100", {}},
                    PoolCase{
                        "FailedValueTakenNext", "T100 T110 F100 T100 P100 P110", "00000120", {}},
                    PoolCase{"TopValuesFailed", "T100 T110 T120 P100 F110 F120", "00000110", {}},
                    PoolCase{"ThirdOfFourFailed",
                             "T100 T110 T120 T130 P100 P110 F120 P130",
                             "00000140",
                             {"00000120"}}),
    [](const testing::TestParamInfo<PoolCase>& param) { return std::string(param.param.name); });

TEST_F(SerialPoolTest, UpperCaseCountKeptWhenNothingWasUsed) {
    WriteIni("A1B2C3D4");
    IniSerialPool pool = MakePool();
    SerialTicket ticket;
    ASSERT_TRUE(pool.Take(ticket));
    EXPECT_EQ(Count(), "a1b2c3e4");
    pool.Settle(ticket, false);
    std::vector<std::string> unused;
    ASSERT_TRUE(pool.Close(unused));
    EXPECT_EQ(Count(), "A1B2C3D4");
}

TEST_F(SerialPoolTest, CounterPastItsDigitsIsRefusedNotCut) {
    WriteIni("fffffff0");
    IniSerialPool pool = MakePool();
    SerialTicket ticket;
    ASSERT_TRUE(pool.Take(ticket));
    EXPECT_EQ(ticket.value, 0xfffffff0u);
    pool.Settle(ticket, true);
    // 0x100000000 would go into the 4-byte field as 00000000, a serial already given.
    const ConfigResult next = pool.Take(ticket);
    ASSERT_FALSE(next);
    EXPECT_NE(next.message().find("run past the 8 digits"), std::string::npos) << next.message();
}

TEST_F(SerialPoolTest, UnwritableFileGivesNoValue) {
    WriteIni("00000100");
    IniSerialPool pool = MakePool();
    SerialTicket ticket;
    ASSERT_TRUE(pool.Take(ticket));
    pool.Settle(ticket, true);
    // The file turns into something the counter cannot be written to.
    std::filesystem::remove(m_ini);
    std::filesystem::create_directory(m_ini);
    EXPECT_FALSE(pool.Take(ticket));
    // Nothing was reserved: settling the refused take gives nothing back to the next unit.
    EXPECT_FALSE(ticket.has);
    pool.Settle(ticket, false);
    std::vector<std::string> unused;
    EXPECT_TRUE(pool.Close(unused));
    EXPECT_TRUE(unused.empty());
}

// While a database hands out the values, the INI's Count stays past every one of them, so a run
// on the INI alone (or a database made anew and seeded from it) never gives one again.
TEST_F(SerialPoolTest, HighWaterMarkFollowsTheDatabaseValues) {
    WriteIni("00000100");
    IniSerialPool pool = MakePool();
    ASSERT_TRUE(pool.RaiseTo(0x180));
    EXPECT_EQ(Count(), "00000190");
    ASSERT_TRUE(pool.RaiseTo(0x120));  // lower: the mark stays
    EXPECT_EQ(Count(), "00000190");
    std::vector<std::string> unused;
    ASSERT_TRUE(pool.Close(unused));
    EXPECT_EQ(Count(), "00000190");
    IniSerialPool next = MakePool();
    SerialTicket ticket;
    ASSERT_TRUE(next.Take(ticket));
    EXPECT_EQ(ticket.text, "00000190");
}

TEST_F(SerialPoolTest, ImageGetsTheValueLowestByteFirst) {
    WriteIni("a1b2c3d4");
    IniSerialPool pool = MakePool();
    SerialTicket ticket;
    ASSERT_TRUE(pool.Take(ticket));
    std::vector<uint8_t> image(ImageBuffer::size(), 0xFF);
    pool.Write(ticket, image);
    EXPECT_EQ(image[0x3000], 0xd4);
    EXPECT_EQ(image[0x3003], 0xa1);
    EXPECT_EQ(image[0x3004], 0xFF);
}

}  // namespace
}  // namespace dorvel
