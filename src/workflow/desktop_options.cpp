// The desktop programs' options: the table below is the whole of what they accept.
#include "workflow/desktop_options.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>

#include "dorvel_version.h"

namespace dorvel {
namespace {

enum class Kind { kHelp, kVersion, kSimulate, kTrace };

// One accepted option. Parsing, the final checks and both help layouts are all driven by these
// rows.
struct OptionRow {
    Kind kind;
    // FindShort matches any one of these letters, so "?h" lets both -? and -h reach the help row.
    std::string_view shortNames;  // one letter each, "" for none
    std::string_view longName;
    std::string_view valueName;  // "" for an option without a value
    bool valueMayBeLeftOut;      // --simulate alone stands for the default bench
    std::string_view description;
};

// Row order matters. FindLong returns kOptions[0] for "help-all", and the help text lists the rows
// in this order.
constexpr OptionRow kOptions[] = {
    OptionRow{Kind::kHelp, "?h", "help", "", false, "Displays help on commandline options."},
    OptionRow{Kind::kVersion, "v", "version", "", false, "Displays version information."},
    OptionRow{Kind::kSimulate, "", "simulate", "SETTINGS", true,
              "Use the built-in simulated device: --simulate[=SETTINGS], SETTINGS key=value,... "
              "as in the README."},
    OptionRow{Kind::kTrace, "", "trace", "FILE", false,
              "Write every feature report of the simulated device to FILE."},
};

constexpr std::string_view kProgram = "dorvel-isp";
constexpr std::string_view kUsage =
    "usage: dorvel-isp [--simulate[=SETTINGS]] [--trace FILE] [--help] [--version]\n";
// Wrapped help lines stay within this many characters unless a single word is longer.
constexpr std::size_t kHelpWidth = 79;

// Matches the long name exactly, without the leading "--" or any "=value".
const OptionRow* FindLong(std::string_view name) {
    // The older spelling of the help that also listed a toolkit's own options.
    if (name == "help-all") {
        return &kOptions[0];
    }
    const auto* row =
        std::find_if(std::begin(kOptions), std::end(kOptions),
                     [name](const OptionRow& option) { return option.longName == name; });
    return row == std::end(kOptions) ? nullptr : row;
}

// Only one-letter names can match, so a grouped "-hv" is reported as an unknown option.
const OptionRow* FindShort(std::string_view name) {
    if (name.size() != 1) {
        return nullptr;
    }
    const auto* row =
        std::find_if(std::begin(kOptions), std::end(kOptions), [name](const OptionRow& option) {
            return option.shortNames.find(name[0]) != std::string_view::npos;
        });
    return row == std::end(kOptions) ? nullptr : row;
}

// What reading the arguments has found so far; the answer is decided once they are all read.
struct Reading {
    DesktopOptions options;
    bool help = false;
    bool version = false;
    std::string firstError;
    std::vector<std::string> positional;

    // Only the first failure is kept, so the message names the earliest bad argument.
    void Fail(std::string error) {
        if (firstError.empty()) {
            firstError = std::move(error);
        }
    }
};

void Apply(const OptionRow& row, const std::string& value, Reading& reading) {
    switch (row.kind) {
        case Kind::kHelp:
            reading.help = true;
            break;
        case Kind::kVersion:
            reading.version = true;
            break;
        case Kind::kSimulate:
            // A left-out value still sets simulate, just to an empty string; Decide treats that as
            // present when it checks --trace.
            reading.options.simulate = value;
            break;
        case Kind::kTrace:
            reading.options.traceFile = value;
            break;
    }
}

// One option argument ("--name", "--name=value", "-h"); returns how many further arguments it
// took as its value.
std::size_t ReadOption(const std::vector<std::string>& arguments, std::size_t at,
                       Reading& reading) {
    const std::string& argument = arguments[at];
    const bool isLong = argument.rfind("--", 0) == 0;
    const std::string_view body = std::string_view(argument).substr(isLong ? 2 : 1);
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    const OptionRow* row = isLong ? FindLong(name) : FindShort(name);
    if (row == nullptr) {
        reading.Fail("Unknown option '" + std::string(name) + "'.");
        return 0;
    }
    // The argument up to the end of the name, without any "=value": "--help=x" is shown as
    // "--help".
    const std::string shown = argument.substr(0, (isLong ? 2 : 1) + name.size());
    // The "=value" form is accepted only by options that name a value.
    if (equals != std::string_view::npos) {
        if (row->valueName.empty()) {
            reading.Fail("Unexpected value after '" + shown + "'.");
            return 0;
        }
        Apply(*row, std::string(body.substr(equals + 1)), reading);
        return 0;
    }
    // Flags, and --simulate without "=", never take the next argument. In "--simulate foo", foo
    // stays positional and becomes an error.
    if (row->valueName.empty() || row->valueMayBeLeftOut) {
        Apply(*row, std::string(), reading);
        return 0;
    }
    if (at + 1 >= arguments.size()) {
        reading.Fail("Missing value after '" + shown + "'.");
        return 0;
    }
    // "--trace out.txt" consumes out.txt even if it starts with '-'. Returning 1 makes the
    // caller's loop skip it.
    Apply(*row, arguments[at + 1], reading);
    return 1;
}

// Help beats version, and both beat any error: "--help --bogus" still answers kHelp. Later checks
// run only while no earlier error has been recorded.
DesktopOptions Decide(Reading reading) {
    DesktopOptions options = std::move(reading.options);
    if (reading.help || reading.version) {
        options.answer =
            reading.help ? DesktopOptions::Answer::kHelp : DesktopOptions::Answer::kVersion;
        return options;
    }
    if (reading.firstError.empty() && !reading.positional.empty()) {
        reading.firstError = "unknown argument: " + reading.positional.front();
    }
    if (reading.firstError.empty() && !options.traceFile.empty() && !options.simulate) {
        reading.firstError = "--trace needs --simulate";
    }
    if (!reading.firstError.empty()) {
        options.answer = DesktopOptions::Answer::kError;
        options.error = std::move(reading.firstError);
    }
    return options;
}

// Builds the name column, e.g. "-?, -h, --help" for help or "--trace <FILE>" for trace.
std::string OptionNames(const OptionRow& row) {
    std::string names;
    for (const char letter : row.shortNames) {
        names += std::string("-") + letter + ", ";
    }
    names += "--" + std::string(row.longName);
    if (!row.valueName.empty()) {
        names += " <" + std::string(row.valueName) + ">";
    }
    return names;
}

// The description after its column, its words wrapped to the help's width.
void AppendWrapped(std::string_view text, std::size_t column, std::string& out) {
    // The caller has already padded the line up to the column, so counting starts there and each
    // continuation line is indented to it.
    std::size_t lineLength = column;
    bool lineEmpty = true;
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        // A word moves to a new line only if the line already holds one and the space plus the
        // word would pass kHelpWidth. The first word on a line always stays, even when it is too
        // long.
        if (!lineEmpty && lineLength + 1 + word.size() > kHelpWidth) {
            out += "\n" + std::string(column, ' ');
            lineLength = column;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += ' ';
            ++lineLength;
        }
        out += word;
        lineLength += word.size();
        lineEmpty = false;
    }
    out += '\n';
}

}  // namespace

DesktopOptions ParseDesktopOptions(const std::vector<std::string>& arguments) {
    Reading reading;
    bool optionsEnded = false;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        // A lone "-", any argument shorter than two characters, and everything after "--" are
        // positional. Decide rejects the first of them.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            reading.positional.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else {
            // Skips over any argument that ReadOption consumed as a value.
            at += ReadOption(arguments, at, reading);
        }
    }
    return Decide(std::move(reading));
}

std::string DesktopHelpText(HelpLayout layout) {
    std::size_t widest = 0;
    for (const OptionRow& row : kOptions) {
        widest = std::max(widest, OptionNames(row).size());
    }
    // With the current rows the widest name is "--simulate <SETTINGS>" at 21 characters, so
    // descriptions start at column 2 + 21 + 4 = 27.
    const std::size_t column = 2 + widest + 4;
    std::string text = "Usage: " + std::string(kProgram) +
                       " [options]\nProgram Dorvel microcontrollers over USB HID.\n\nOptions:\n";
    for (const OptionRow& row : kOptions) {
        const std::string names = OptionNames(row);
        // The box layout separates names and description with a tab and does no wrapping.
        if (layout == HelpLayout::kBox) {
            text += names + "\t" + std::string(row.description) + "\n";
            continue;
        }
        // The padding cannot underflow, because every name is at most widest long and column − 2 =
        // widest + 4.
        text += "  " + names + std::string(column - 2 - names.size(), ' ');
        AppendWrapped(row.description, column, text);
    }
    return text;
}

std::string DesktopVersionText() {
    return std::string(kProgram) + " " + DORVEL_ISP_VERSION;
}

std::string DesktopErrorText(const std::string& error) {
    // The program name, the error, and the usage line each end in a newline, ready to print as
    // they are.
    return std::string(kProgram) + ": error: " + error + "\n" + std::string(kUsage);
}

}  // namespace dorvel
