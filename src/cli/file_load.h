#pragma once

#include <string>

#include "cli/cli_prompts.h"
#include "image/headless_image_host.h"
#include "image/image_load_host.h"
#include "image/status.h"

namespace dorvel::cli {

// Loads a firmware file for a chip exactly as the window's Load File does, with the file named on
// the command line standing in for the file dialog. When the file was not loaded, the loader has
// already said why through the prompts; the status tells what the user is to do about it.
Status LoadFirmwareFile(const std::string& chipName, ImageLoadState& state,
                        HeadlessImageLoadHost& host, CliPrompts& prompts);

}  // namespace dorvel::cli
