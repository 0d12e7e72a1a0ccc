#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace dorvel::cli {

// An option given alone or with a value: --NAME or --NAME=VALUE (--simulate[=SETTINGS],
// --wait[=SECONDS]). Its count tells whether it was given; `value` stays empty without a value.
inline CLI::Option* AddOptionalValue(CLI::App& command, const std::string& name, std::string& value,
                                     const std::string& help, const std::string& valueName) {
    return command.add_option(name, value, help)->type_name("[" + valueName + "]")->expected(0, 1);
}

// --simulate[=SETTINGS], alike for every command that talks to units.
inline CLI::Option* AddSimulateOption(CLI::App& command, std::string& settings) {
    return AddOptionalValue(command, "--simulate", settings,
                            "Use the built-in simulated device: --simulate[=SETTINGS], SETTINGS "
                            "key=value,... as in the README",
                            "SETTINGS");
}

}  // namespace dorvel::cli
