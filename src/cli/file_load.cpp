/*
 * Runs the shared image loader for a chip and reads the host's imageLoaded flag to learn whether
 * the file was taken; a refusal becomes bad input.
 */
#include "cli/file_load.h"

#include "image/image_loader.h"

namespace dorvel::cli {

Status LoadFirmwareFile(const std::string& chipName, ImageLoadState& state,
                        HeadlessImageLoadHost& host, CliPrompts& prompts) {
    // Cleared first, so a flag left over from an earlier load cannot report success.
    host.imageLoaded = false;
    ImageLoader loader(state, host, prompts);
    loader.LoadFileForChip(chipName);
    if (host.imageLoaded) {
        return Status::Ok();
    }
    return Status::BadInput(prompts.File().value_or("") + " was not loaded for " + chipName +
                            ": fix the file or pick the chip it was made for.");
}

}  // namespace dorvel::cli
