#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/output_file.h"
#include "dorvel_version.h"
#include "platform/console.h"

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
    dorvel::cli::AddChipsCommand(app, exitCode);
    dorvel::cli::AddListCommand(app, exitCode);
    dorvel::cli::AddImageCommand(app, exitCode);
    dorvel::cli::AddProgramCommand(app, exitCode);
    dorvel::cli::AddPackCommand(app, exitCode);
    dorvel::cli::AddRecordsCommand(app, exitCode);

    try {
        // UTF-8 on every system: Windows gives main its arguments in the ANSI code page.
        const std::vector<std::string> arguments = dorvel::CommandLineArguments(argc, argv);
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
