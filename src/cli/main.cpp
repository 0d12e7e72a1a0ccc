#include <CLI/CLI.hpp>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "dorvel_version.h"

int main(int argc, char** argv) {
    CLI::App app{"dorvel-isp-cli: program Dorvel microcontrollers over USB HID", "dorvel-isp-cli"};
    app.set_version_flag("--version", DORVEL_ISP_VERSION);
    app.require_subcommand(1);

    int exitCode = dorvel::cli::kExitSuccess;
    dorvel::cli::AddChipsCommand(app, exitCode);
    dorvel::cli::AddListCommand(app, exitCode);
    dorvel::cli::AddImageCommand(app, exitCode);
    dorvel::cli::AddProgramCommand(app, exitCode);
    dorvel::cli::AddPackCommand(app, exitCode);
    dorvel::cli::AddRecordsCommand(app, exitCode);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error);
        using dorvel::StatusKind;
        return dorvel::cli::ExitCodeFor(code == 0 ? StatusKind::kOk : StatusKind::kBadInput);
    }
    return exitCode;
}
