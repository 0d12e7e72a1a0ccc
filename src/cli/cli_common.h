#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/exit_codes.h"

namespace dorvel::cli {

// An error the command reports and the exit code it ends with.
struct CliError {
    int exitCode;
    std::string message;
};

// The row of a chip name as the window looks it up, or an error that names the closest names.
std::optional<int> LookUpChip(const std::string& name, std::string& error);
// The same, with the error as bad input.
std::optional<int> LookUpChip(const std::string& name, Status& error);

// A VID or PID given on the command line: hexadecimal, with or without "0x", 1 to 4 digits.
std::optional<uint16_t> ParseHexId(const std::string& text);

std::string Hex4(uint16_t value);

}  // namespace dorvel::cli
