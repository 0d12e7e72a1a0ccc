#pragma once

namespace CLI {
class App;
}

namespace dorvel::cli {

// Each command registers its options on the application and, when run, stores its exit code.
void AddChipsCommand(CLI::App& app, int& exitCode);
void AddListCommand(CLI::App& app, int& exitCode);
void AddImageCommand(CLI::App& app, int& exitCode);
void AddProgramCommand(CLI::App& app, int& exitCode);
void AddPackCommand(CLI::App& app, int& exitCode);
void AddRecordsCommand(CLI::App& app, int& exitCode);

}  // namespace dorvel::cli
