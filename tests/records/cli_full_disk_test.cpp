// A records file that can grow no further in the middle of a gang (the disk fills): every unit
// that passed either has its record, or the run ends with exit 4 and says that unit's record was
// lost. Never exit 0 with a record missing, never a record that says more than happened.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "cli_files.h"
#include "cli_process.h"

namespace dorvel::test {
namespace {

class FullDisk : public testing::TestWithParam<int> {};

TEST_P(FullDisk, EveryPassedUnitIsRecordedOrTheRunSaysSo) {
    Scratch dir;
    const std::string file = dir.Write("fw.bin", Pattern(0x2000, 3));
    const std::string db = dir.Path("line.db");
    // The file-size limit stands for the disk: the records file may not grow past it.
    const ProcessRun run = RunProcess(
        "/usr/bin/prlimit",
        {"--fsize=" + std::to_string(GetParam()), "--", CliPath(), "program", "--chip", "KR32M7x",
         "--file", file, "--simulate=devices=6,clock=fast", "--all", "--db", db, "--json"});
    ASSERT_TRUE(run.Exited()) << Describe(run);
    const nlohmann::json doc = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << Describe(run);

    const ProcessRun read = RunCli({"records", "--db", db, "--json"});
    std::map<std::string, std::string> recorded;  // port -> result
    if (read.exitCode == 0) {
        const nlohmann::json kept = nlohmann::json::parse(read.out);
        for (const nlohmann::json& record : kept["records"]) {
            recorded[record["port"].get<std::string>()] = record["result"].get<std::string>();
        }
    }
    bool anyLost = false;
    for (const nlohmann::json& unit : doc["devices"]) {
        const std::string port = unit["instance"];
        const bool lost = unit["recordLost"];
        anyLost = anyLost || lost;
        if (unit["success"] && !lost) {
            EXPECT_EQ(recorded[port], "passed") << port << "\n" << Describe(run);
        }
        // A record that was kept says what happened, never a pass that did not.
        if (recorded.count(port) != 0 && !unit["success"].get<bool>()) {
            EXPECT_NE(recorded[port], "passed") << port;
        }
    }
    if (anyLost) {
        EXPECT_EQ(run.exitCode, 4) << Describe(run);
    }
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 4) << Describe(run);
}

// From a file that cannot even be made (nothing programmed), through files that fill after a few
// records, to one that holds them all.
INSTANTIATE_TEST_SUITE_P(Limits, FullDisk,
                         testing::Values(0, 16384, 65536, 81920, 98304, 131072, 1048576));

}  // namespace
}  // namespace dorvel::test
