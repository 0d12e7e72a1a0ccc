#pragma once

#include <string>

#include "cli/cli_prompts.h"
#include "image/headless_image_host.h"
#include "image/image_load_host.h"

namespace dorvel::cli {

// Loads a firmware file for a chip exactly as the window's Load File does, with the file named on
// the command line standing in for the file dialog. False when the file was not loaded (the
// loader has already said why through the prompts).
bool LoadFirmwareFile(const std::string& chipName, const std::string& path, ImageLoadState& state,
                      HeadlessImageLoadHost& host, CliPrompts& prompts);

}  // namespace dorvel::cli
