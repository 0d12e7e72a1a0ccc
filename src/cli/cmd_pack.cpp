#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/settings_warnings.h"
#include "image/appended_resources.h"
#include "image/package_writer.h"
#include "platform/paths.h"

namespace dorvel::cli {
namespace {

#ifdef _WIN32
constexpr const char* kGuiProgramName = "dorvel-isp.exe";
#else
constexpr const char* kGuiProgramName = "dorvel-isp";
#endif

// The desktop program installed or built beside this one; --gui names another.
std::string DefaultGuiPath() {
    const std::string self = ProgramPath();
    if (self.empty()) {
        return {};
    }
    const std::filesystem::path beside = NativePath(self).parent_path() / kGuiProgramName;
    std::error_code error;
    return std::filesystem::exists(beside, error) ? Utf8Path(beside) : std::string();
}

int RunPack(PackageOptions options) {
    if (options.executablePath.empty()) {
        options.executablePath = DefaultGuiPath();
        if (options.executablePath.empty()) {
            return Finish(
                Status::NotFound("No dorvel-isp program beside dorvel-isp-cli: give --gui PATH."));
        }
    }
    // The copy runs as the operator's program: a text file or another program named by mistake
    // would be shipped as an update that never starts.
    if (const std::string why = WhyNotOurProgram(options.executablePath); !why.empty()) {
        return Finish(Status::BadInput("--gui: " + why + "; name the dorvel-isp program to copy."));
    }
    // Settings that lack texts, places or pictures still make a working package; the author
    // hears what the window will make up for. Settings the window refuses make none.
    std::vector<std::string> warnings;
    if (!options.settingsPath.empty()) {
        std::string refusal;
        warnings = SettingsWarnings(options.settingsPath, refusal);
        if (!refusal.empty()) {
            return Finish(Status::BadInput(refusal));
        }
    }
    const PackageResult result = WritePackage(options);
    if (!result.status) {
        return Finish(result.status);
    }
    for (const std::string& warning : warnings) {
        std::fprintf(stderr, "warning: %s\n", warning.c_str());
    }
    std::printf("%s\n", result.summary.c_str());
    return Finish(Status::Ok());
}

}  // namespace

void AddPackCommand(CLI::App& app, int& exitCode) {
    CLI::App* command = app.add_subcommand(
        "pack", "Write a copy of the desktop program that carries an update package");
    auto options = std::make_shared<PackageOptions>();
    command->add_option("--gui", options->executablePath,
                        "The dorvel-isp program to copy (default: the one beside this program)");
    command->add_option("--chip", options->chipName, "Chip name")->required();
    command->add_option("--firmware", options->firmwarePath, "KR8, HEX or BIN file")->required();
    command->add_option("--password", options->password, "8-digit ISP password")
        ->capture_default_str();
    command->add_option("--vid", options->vid, "VID of the product, 4 hex digits")
        ->capture_default_str();
    command->add_option("--pid", options->pid, "PID of the product, 4 hex digits")
        ->capture_default_str();
    command->add_option("--code-security", options->codeSecurity, "Code security level")
        ->check(CLI::Range(0, 3))
        ->capture_default_str();
    command->add_option("--settings", options->settingsPath,
                        "Folder holding UISettings.ini, or a zip of it");
    command->add_option("--out", options->outPath, "The packaged program to write")->required();
    command->callback([options, &exitCode] { exitCode = RunPack(*options); });
}

}  // namespace dorvel::cli
