#include "cli/file_load.h"

#include "image/image_loader.h"

namespace dorvel::cli {

bool LoadFirmwareFile(const std::string& chipName, const std::string& path, ImageLoadState& state,
                      HeadlessImageLoadHost& host, CliPrompts& prompts) {
    host.imageLoaded = false;
    ImageLoader loader(state, host, prompts);
    loader.LoadFileForChip(chipName);
    return host.imageLoaded;
}

}  // namespace dorvel::cli
