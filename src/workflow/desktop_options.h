#pragma once

// The options of the desktop programs (dorvel-isp and dorvel-isp.exe): one table, one reading and
// one help text, so that both windows take and refuse the same command lines. Each program keeps
// only how it shows what is said here.
#include <optional>
#include <string>
#include <vector>

namespace dorvel {

struct DesktopOptions {
    enum class Answer { kRun, kHelp, kVersion, kError };
    Answer answer = Answer::kRun;
    std::optional<std::string> simulate;  // the SETTINGS, empty for the default bench
    std::string traceFile;
    std::string error;  // for kError: what was wrong, without the program's name
};

// Reads the arguments after the program's name. --help or --version anywhere is answered even
// where other arguments are wrong, so that a mistyped line still gets its help.
DesktopOptions ParseDesktopOptions(const std::vector<std::string>& arguments);

// The help text, ending with a newline: for a console, the descriptions in a column wrapped to
// 79 characters; for a message box, which wraps lines itself in a proportional font, each
// description after a tab on its option's line.
enum class HelpLayout { kConsole, kBox };
std::string DesktopHelpText(HelpLayout layout = HelpLayout::kConsole);
// "dorvel-isp VERSION", without a newline.
std::string DesktopVersionText();
// "dorvel-isp: error: WHAT" and the usage line, ending with a newline.
std::string DesktopErrorText(const std::string& error);

}  // namespace dorvel
