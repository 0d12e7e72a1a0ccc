#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/output_file.h"
#include "dorvel_version.h"
#include "platform/console.h"

namespace {

using AddCommand = void (*)(CLI::App&, int&);
struct CommandEntry {
    const char* name;
    AddCommand add;
};
constexpr CommandEntry kCommands[] = {
    {"chips", dorvel::cli::AddChipsCommand}, {"list", dorvel::cli::AddListCommand},
    {"image", dorvel::cli::AddImageCommand}, {"program", dorvel::cli::AddProgramCommand},
    {"pack", dorvel::cli::AddPackCommand},   {"records", dorvel::cli::AddRecordsCommand},
};

// Production scripts start the program once per unit: only the command that runs has its options
// built. Without a known command word first (--help, --version, a mistyped command) every command
// is there, so that the help and the error list them all.
void AddCommands(CLI::App& app, int& exitCode, const std::vector<std::string>& arguments) {
    const std::string first = arguments.size() > 1 ? arguments[1] : std::string();
    for (const CommandEntry& command : kCommands) {
        if (first == command.name) {
            command.add(app, exitCode);
            return;
        }
    }
    for (const CommandEntry& command : kCommands) {
        command.add(app, exitCode);
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"dorvel-isp-cli: program Dorvel microcontrollers over USB HID", "dorvel-isp-cli"};
    app.set_version_flag("--version", std::string("dorvel-isp-cli ") + DORVEL_ISP_VERSION);
    // A refused command line reads as every other error.
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return std::string(dorvel::cli::kErrorPrefix) + error.what() +
               "\nRun with --help for more information.\n";
    });
    app.require_subcommand(1);

    // A reader that goes away (`| head -1`) must not kill a gang between an erase and its
    // program blocks: writes to it fail instead, and the exit code says so once the units are done.
    dorvel::PrepareConsole();

    int exitCode = dorvel::cli::kExitSuccess;
    try {
        // UTF-8 on every system: Windows gives main its arguments in the ANSI code page.
        const std::vector<std::string> arguments = dorvel::CommandLineArguments(argc, argv);
        AddCommands(app, exitCode, arguments);
        std::vector<char*> pointers;
        for (const std::string& argument : arguments) {
            pointers.push_back(const_cast<char*>(argument.c_str()));
        }
        app.parse(static_cast<int>(pointers.size()), pointers.data());
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error);
        using dorvel::StatusKind;
        return dorvel::cli::ExitCodeFor(code == 0 ? StatusKind::kOk : StatusKind::kBadInput);
    }
    return dorvel::cli::WithOutputChecked(exitCode);
}
