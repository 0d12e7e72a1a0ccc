// The desktop programs' command lines: what each line means, and the sentence each refusal says.
// Both windows read their options through this one parser, so a fault here is a fault in both.

#include "workflow/desktop_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dorvel_version.h"

namespace dorvel {
namespace {

using Answer = DesktopOptions::Answer;

// One command line and everything the parser should make of it, including the fields that an error
// leaves set.
struct LineCase {
    const char* name;
    std::vector<std::string> arguments;
    Answer answer;
    // Empty when --simulate is absent, and an empty string when it is given without settings, so
    // the two cases can be told apart.
    std::optional<std::string> simulate;
    // Expected even when the line is refused, as in the case of trace without simulate, where the
    // file name is still read.
    std::string traceFile;
    // The refusal's exact sentence, compared character by character.
    std::string error;
};

// The order of some cases matters: help beats both version and unknown options, the last
// --simulate wins, and only the first unknown option is named.
const LineCase kLines[] = {
    {"nothing", {}, Answer::kRun, std::nullopt, "", ""},
    {"simulate alone is the default bench", {"--simulate"}, Answer::kRun, "", "", ""},
    {"simulate with settings", {"--simulate=devices=3"}, Answer::kRun, "devices=3", "", ""},
    {"the last simulate counts", {"--simulate=a", "--simulate=b"}, Answer::kRun, "b", "", ""},
    {"trace takes the next argument",
     {"--simulate", "--trace", "t.txt"},
     Answer::kRun,
     "",
     "t.txt",
     ""},
    {"trace with equals", {"--trace=t.txt", "--simulate"}, Answer::kRun, "", "t.txt", ""},
    {"a trace file named like an option",
     {"--simulate", "--trace", "--help"},
     Answer::kRun,
     "",
     "--help",
     ""},
    {"help", {"--help"}, Answer::kHelp, std::nullopt, "", ""},
    {"short help", {"-h"}, Answer::kHelp, std::nullopt, "", ""},
    {"question mark", {"-?"}, Answer::kHelp, std::nullopt, "", ""},
    {"help-all", {"--help-all"}, Answer::kHelp, std::nullopt, "", ""},
    {"version", {"--version"}, Answer::kVersion, std::nullopt, "", ""},
    {"short version", {"-v"}, Answer::kVersion, std::nullopt, "", ""},
    {"help wins over version", {"--version", "--help"}, Answer::kHelp, std::nullopt, "", ""},
    {"help despite an unknown option",
     {"-platform", "offscreen", "--help"},
     Answer::kHelp,
     std::nullopt,
     "",
     ""},
    {"unknown long option",
     {"--colour"},
     Answer::kError,
     std::nullopt,
     "",
     "Unknown option 'colour'."},
    {"unknown short option", {"-x"}, Answer::kError, std::nullopt, "", "Unknown option 'x'."},
    {"the first unknown is named",
     {"--colour", "--size"},
     Answer::kError,
     std::nullopt,
     "",
     "Unknown option 'colour'."},
    {"a value for a flag",
     {"--version=2"},
     Answer::kError,
     std::nullopt,
     "",
     "Unexpected value after '--version'."},
    {"trace without its file",
     {"--simulate", "--trace"},
     Answer::kError,
     "",
     "",
     "Missing value after '--trace'."},
    {"trace without simulate",
     {"--trace", "t.txt"},
     Answer::kError,
     std::nullopt,
     "t.txt",
     "--trace needs --simulate"},
    {"a positional argument",
     {"firmware.KR8"},
     Answer::kError,
     std::nullopt,
     "",
     "unknown argument: firmware.KR8"},
    {"simulate takes no separate value",
     {"--simulate", "devices=3"},
     Answer::kError,
     "",
     "",
     "unknown argument: devices=3"},
    {"after -- every argument is positional",
     {"--", "--simulate"},
     Answer::kError,
     std::nullopt,
     "",
     "unknown argument: --simulate"},
    {"a lone dash", {"-"}, Answer::kError, std::nullopt, "", "unknown argument: -"},
};

TEST(DesktopOptionsTest, ReadsEachLine) {
    for (const LineCase& line : kLines) {
        SCOPED_TRACE(line.name);
        // The vectors hold only the arguments after the program's name, since a lone "--help" must
        // already give help.
        const DesktopOptions options = ParseDesktopOptions(line.arguments);
        // Every field is compared in every case, so an error case must also leave simulate and
        // traceFile as its row lists them.
        EXPECT_EQ(options.answer, line.answer);
        EXPECT_EQ(options.simulate, line.simulate);
        EXPECT_EQ(options.traceFile, line.traceFile);
        EXPECT_EQ(options.error, line.error);
    }
}

// Every option is listed with its value's name, and no line of the help is wider than a console.
TEST(DesktopOptionsTest, HelpListsEveryOptionWithinTheWidth) {
    // The default layout, meant for a console.
    const std::string help = DesktopHelpText();
    // Both spellings of simulate must appear: the long form with its value's name and the
    // bracketed form.
    for (const char* shown :
         {"Usage: dorvel-isp [options]", "-h, --help", "-v, --version", "--simulate <SETTINGS>",
          "--trace <FILE>", "--simulate[=SETTINGS],"}) {
        EXPECT_NE(help.find(shown), std::string::npos) << shown << " missing from\n" << help;
    }
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        // 79 columns at most, so no line fills an 80-column console.
        EXPECT_LE(line.size(), 79U) << line;
    }
    // The text ends in a newline, so it can be printed as it stands.
    EXPECT_EQ(help.back(), '\n');
}

// A message box wraps by itself: each option is one line, its description after a tab.
TEST(DesktopOptionsTest, BoxHelpKeepsEachOptionOnOneLine) {
    // In the box layout the description follows a tab on the same line, since the message box does
    // its own wrapping.
    const std::string help = DesktopHelpText(HelpLayout::kBox);
    EXPECT_NE(help.find("--trace <FILE>\tWrite every feature report of the simulated device to "
                        "FILE.\n"),
              std::string::npos)
        << help;
    EXPECT_NE(help.find("Usage: dorvel-isp [options]"), std::string::npos);
}

TEST(DesktopOptionsTest, VersionAndErrorTexts) {
    const std::string version = DesktopVersionText();
    // "dorvel-isp " is 11 characters; the rest must equal the version macro exactly, so no newline
    // follows it.
    EXPECT_EQ(version.substr(0, 11), "dorvel-isp ");
    EXPECT_EQ(version.substr(11), DORVEL_ISP_VERSION);
    // The refusal's sentence is prefixed with the program name and followed by a one-line usage
    // summary, ending in a newline.
    EXPECT_EQ(DesktopErrorText("--trace needs --simulate"),
              "dorvel-isp: error: --trace needs --simulate\nusage: dorvel-isp "
              "[--simulate[=SETTINGS]] [--trace FILE] [--help] [--version]\n");
}

}  // namespace
}  // namespace dorvel
