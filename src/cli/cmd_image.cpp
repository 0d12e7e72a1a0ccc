/*
 * Loads a firmware file for a named chip the way file mode does, writes the whole resulting image
 * buffer to a file, and reports its size and two checksums as text or as one JSON document.
 * RunImage runs the steps in order: chip lookup, firmware load, write, then the sums. Each step
 * that fails returns at once through Report with empty facts. AddImageCommand registers the
 * subcommand and stores RunImage's result in the caller's exit code.
 */
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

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
    // errno is saved before fclose can overwrite it. If the write or flush failed, its own error
    // is reported; if only fclose failed, the errno fclose leaves is used.
    const int writeError = errno;
    if (std::fclose(out) != 0 || !written) {
        return "Cannot write " + path + ": " + std::strerror(written ? errno : writeError) + ".";
    }
    return {};
}

// What the image command tells: the same keys whether it wrote the buffer or not.
struct ImageFacts {
    int size = 0;
    uint32_t byteSum = 0;
    uint16_t wordSum = 0;
};

// A failed step passes empty facts, so JSON still carries size 0 and zero sums. A missing row
// becomes JSON null. Plain text prints the summary only on success and leaves any error to Finish.
int Report(const ImageOptions& options, const Status& status, std::optional<int> row,
           const ImageFacts& facts) {
    if (options.json) {
        return PrintJsonDocument(status, {{"chip", options.chip},
                                          {"row", row ? nlohmann::json(*row) : nlohmann::json()},
                                          {"file", options.file},
                                          {"out", options.out},
                                          {"size", facts.size},
                                          {"byteSum", facts.byteSum},
                                          {"wordSum", facts.wordSum}});
    }
    if (status) {
        // The byte sum is printed as 8 hex digits and the word sum as 4, matching their 32-bit and
        // 16-bit fields.
        std::printf("Wrote %d bytes to %s\nByte sum: 0x%08X\nWord sum: 0x%04X\n", facts.size,
                    options.out.c_str(), facts.byteSum, facts.wordSum);
    }
    return Finish(status);
}

int RunImage(const ImageOptions& options) {
    Status error = Status::Ok();
    const auto row = LookUpChip(options.chip, error);
    if (!row) {
        return Report(options, error, row, {});
    }
    ImageLoadState state;
    // The image keeps no production record, which is what the file's digest is for.
    state.digest = FileDigest::kSkip;
    HeadlessImageLoadHost host;
    CliPrompts prompts(options.file, false, false);
    // The load must succeed before anything is written, so no output file is created for a chip or
    // file that is refused.
    if (Status loaded = LoadFirmwareFile(options.chip, state, host, prompts); !loaded) {
        return Report(options, loaded, row, {});
    }
    if (const std::string failed = WriteWholeBuffer(options.out, state.image); !failed.empty()) {
        return Report(options, Status::Io(failed), row, {});
    }
    // The sums are computed only after the write has succeeded, so a write failure reports zeros
    // rather than the sums of an unwritten buffer.
    ImageFacts facts;
    facts.size = static_cast<int>(state.image.size());
    facts.byteSum = ByteSum(state.image.data(), facts.size);
    facts.wordSum = WordSum(state.image.data(), facts.size);
    return Report(options, Status::Ok(), row, facts);
}

}  // namespace

void AddImageCommand(CLI::App& app, int& exitCode) {
    CLI::App* command = app.add_subcommand(
        "image", "Load a firmware file as file mode does and write the whole image buffer");
    // The options live in a shared_ptr held by the callback, so they outlive this function.
    // exitCode is captured by reference and must outlive parsing.
    auto options = std::make_shared<ImageOptions>();
    command->add_option("--chip", options->chip, "Chip name")->required();
    command->add_option("--file", options->file, "KR8 (8-bit chips), HEX or BIN file")->required();
    command->add_option("--out", options->out, "Where to write the 262,144-byte buffer")
        ->required();
    command->add_flag("--json", options->json, "Print one JSON document");
    command->callback([options, &exitCode] { exitCode = RunImage(*options); });
}

}  // namespace dorvel::cli
