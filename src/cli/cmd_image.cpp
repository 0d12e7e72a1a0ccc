#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/file_load.h"
#include "cli/json_text.h"
#include "cli/output_file.h"
#include "isp/session_util.h"

namespace dorvel::cli {
namespace {

struct ImageOptions {
    std::string chip;
    std::string file;
    std::string out;
    bool json = false;
};

// Empty when the whole buffer reached the file; else why not. The file is opened as a trace is:
// never through a planted link, never a FIFO or a device.
std::string WriteWholeBuffer(const std::string& path, const ImageBuffer& image) {
    std::string error;
    std::FILE* out = OpenOutputFile(path, error);
    if (out == nullptr) {
        return error;
    }
    const bool written =
        std::fwrite(image.data(), 1, image.size(), out) == image.size() && std::fflush(out) == 0;
    const int writeError = errno;
    if (std::fclose(out) != 0 || !written) {
        return "Cannot write " + path + ": " + std::strerror(written ? errno : writeError) + ".";
    }
    return {};
}

int RunImage(const ImageOptions& options) {
    Status error = Status::Ok();
    const auto row = LookUpChip(options.chip, error);
    if (!row) {
        return Finish(error);
    }
    ImageLoadState state;
    // The image keeps no production record, which is what the file's digest is for.
    state.digest = FileDigest::kSkip;
    HeadlessImageLoadHost host;
    CliPrompts prompts(options.file, false, false);
    if (Status loaded = LoadFirmwareFile(options.chip, state, host, prompts); !loaded) {
        return Finish(loaded);
    }
    if (const std::string failed = WriteWholeBuffer(options.out, state.image); !failed.empty()) {
        return Finish(Status::Io(failed));
    }
    const int size = static_cast<int>(state.image.size());
    const uint32_t byteSum = ByteSum(state.image.data(), size);
    const uint16_t wordSum = WordSum(state.image.data(), size);
    if (options.json) {
        const nlohmann::json doc = {{"chip", options.chip}, {"row", *row},  {"file", options.file},
                                    {"out", options.out},   {"size", size}, {"byteSum", byteSum},
                                    {"wordSum", wordSum}};
        std::printf("%s\n", JsonText(doc).c_str());
    } else {
        std::printf("Wrote %d bytes to %s\nByte sum: 0x%08X\nWord sum: 0x%04X\n", size,
                    options.out.c_str(), byteSum, wordSum);
    }
    return Finish(Status::Ok());
}

}  // namespace

void AddImageCommand(CLI::App& app, int& exitCode) {
    CLI::App* command = app.add_subcommand(
        "image", "Load a firmware file as file mode does and write the whole image buffer");
    auto options = std::make_shared<ImageOptions>();
    command->add_option("--chip", options->chip, "Chip name")->required();
    command->add_option("--file", options->file, "KR8 (8-bit chips), HEX or BIN file")->required();
    command->add_option("--out", options->out, "Where to write the 262,144-byte buffer")
        ->required();
    command->add_flag("--json", options->json, "Print one JSON document");
    command->callback([options, &exitCode] { exitCode = RunImage(*options); });
}

}  // namespace dorvel::cli
