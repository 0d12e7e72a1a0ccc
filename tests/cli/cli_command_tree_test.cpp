// Only the command that runs has its options built: what each command line gets must not change
// with that, nor may the help or an error lose the commands that were not built.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_process.h"

namespace dorvel::test {
namespace {

struct TreeCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string stream;  // "out" or "err": where the texts below must be
    std::vector<std::string> says;
};

TEST(CliCommandTree, EveryCommandLineSeesTheCommandsItNeeds) {
    const std::vector<std::string> everyCommand = {"chips",   "list", "image",
                                                   "program", "pack", "records"};
    const TreeCase cases[] = {
        {"the program's help lists every command", {"--help"}, 0, "out", everyCommand},
        {"a command's help shows its own options",
         {"image", "--help"},
         0,
         "out",
         {"dorvel-isp-cli image", "--chip", "--file", "--out"}},
        {"a command runs", {"chips"}, 0, "out", {"KR32M3x"}},
        {"another command's option is refused", {"chips", "--out", "x.bin"}, 2, "err", {"--out"}},
        {"a mistyped command is an error", {"imag", "--chip", "KR32M3x"}, 2, "err", {}},
        {"no command at all", {}, 2, "err", {}},
    };
    for (const TreeCase& test : cases) {
        const ProcessRun run = RunCli(test.args);
        EXPECT_EQ(run.exitCode, test.exitCode) << test.name << ": " << Describe(run);
        const std::string& text = test.stream == "out" ? run.out : run.err;
        for (const std::string& word : test.says) {
            EXPECT_NE(text.find(word), std::string::npos)
                << test.name << " lacks \"" << word << "\": " << Describe(run);
        }
    }
}

}  // namespace
}  // namespace dorvel::test
