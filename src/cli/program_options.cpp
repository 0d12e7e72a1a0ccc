/*
 * Checks the program command's options in a fixed order: the password's length, the two IDs, the
 * switch report, --wait's text and then the gang options. It returns the first problem's message.
 * The ID and wait checks also write back into the options, rewriting the IDs in Hex4's form and
 * filling waitSeconds, so the options are ready to use only after an empty result.
 */
#include "cli/program_options.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "cli/cli_common.h"
#include "hid/hex_digit.h"
#include "isp/password.h"

namespace dorvel::cli {
namespace {

// The longest wait for a unit's boot loader a line could mean; more is a typo.
constexpr double kLongestBootLoaderWait = 600.0;

std::string CheckIds(ProgramOptions& options) {
    const auto vid = ParseHexId(options.vid);
    const auto pid = ParseHexId(options.pid);
    if (!vid || !pid) {
        return "--vid and --pid take 1 to 4 hexadecimal digits, e.g. 2E7B.";
    }
    // Writing the parsed values back means a later reader sees the IDs only in Hex4's form,
    // whatever spelling the command line used.
    options.vid = Hex4(*vid);
    options.pid = Hex4(*pid);
    return {};
}

std::string CheckGangOptions(const ProgramOptions& options) {
    // The count is checked only when --jobs was given, because the default 0 stands for all units
    // at once and must not be refused.
    if (options.jobsGiven && options.jobs < 1) {
        return "--jobs takes how many units are programmed at once, 1 or more (without it, all "
               "at once).";
    }
    // isfinite comes first because NaN fails both comparisons and would otherwise pass.
    if (!std::isfinite(options.waitBootLoader) || options.waitBootLoader < 0 ||
        options.waitBootLoader > kLongestBootLoaderWait) {
        return "--wait-bootloader takes the seconds to wait for a unit's boot loader, 0 to 600 "
               "(0: do not follow the unit).";
    }
    return {};
}

// --wait's SECONDS: a number above 0, at most a day.
std::string CheckWait(ProgramOptions& options) {
    constexpr double kLongestUnitWait = 86400.0;
    // The text is empty both for --wait given alone and for no --wait, so waitSeconds stays unset.
    if (options.waitText.empty()) {
        return {};
    }
    char* end = nullptr;
    const double seconds = std::strtod(options.waitText.c_str(), &end);
    // end must have moved and must rest on the terminator, so "" and "5s" are refused while "1.5"
    // gives 1.5 seconds. "0" fails the above-0 rule.
    if (end == options.waitText.c_str() || *end != '\0' || !std::isfinite(seconds) ||
        seconds <= 0 || seconds > kLongestUnitWait) {
        return "--wait takes the seconds to wait for a unit, above 0 and at most 86400 (without "
               "a value, until stopped); \"" +
               options.waitText + "\" is none.";
    }
    options.waitSeconds = seconds;
    return {};
}

}  // namespace

std::string CheckOptionForms(ProgramOptions& options) {
    if (options.password.size() > static_cast<size_t>(kPasswordLength)) {
        return "--password takes the 8 digits of the ISP password; \"" + options.password +
               "\" has " + std::to_string(options.password.size()) + " characters.";
    }
    std::string error = CheckIds(options);
    if (!error.empty()) {
        return error;
    }
    // An empty report passes; otherwise every one of exactly 16 characters must have a
    // HexDigitValue of 0 or more.
    const bool switchReportOk =
        options.checkCmd.empty() || (options.checkCmd.size() == 16 &&
                                     std::all_of(options.checkCmd.begin(), options.checkCmd.end(),
                                                 [](char c) { return HexDigitValue(c) >= 0; }));
    if (!switchReportOk) {
        return "--check-cmd takes the user-mode switch report as 16 hexadecimal digits, e.g. "
               "AA55A55AFF0033CC.";
    }
    error = CheckWait(options);
    if (!error.empty()) {
        return error;
    }
    return CheckGangOptions(options);
}

}  // namespace dorvel::cli
