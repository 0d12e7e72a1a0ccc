#include "cli/program_options.h"

#include <algorithm>
#include <cmath>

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
    options.vid = Hex4(*vid);
    options.pid = Hex4(*pid);
    return {};
}

std::string CheckGangOptions(const ProgramOptions& options) {
    if (options.jobsGiven && options.jobs < 1) {
        return "--jobs takes how many units are programmed at once, 1 or more (without it, all "
               "at once).";
    }
    if (!std::isfinite(options.waitBootLoader) || options.waitBootLoader < 0 ||
        options.waitBootLoader > kLongestBootLoaderWait) {
        return "--wait-bootloader takes the seconds to wait for a unit's boot loader, 0 to 600 "
               "(0: do not follow the unit).";
    }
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
    const bool switchReportOk =
        options.checkCmd.empty() || (options.checkCmd.size() == 16 &&
                                     std::all_of(options.checkCmd.begin(), options.checkCmd.end(),
                                                 [](char c) { return HexDigitValue(c) >= 0; }));
    if (!switchReportOk) {
        return "--check-cmd takes the user-mode switch report as 16 hexadecimal digits, e.g. "
               "AA55A55AFF0033CC.";
    }
    return CheckGangOptions(options);
}

}  // namespace dorvel::cli
