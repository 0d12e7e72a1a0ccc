#pragma once

#include <string>

#include "image/image_load_host.h"

namespace dorvel::kernel {

// Loads a firmware file for a chip the way the window's Load File does (KR8 for 8-bit chips, HEX
// or BIN for the others), the path answering the file dialog. False, with the loader's messages
// in `error`, when the file was not loaded.
bool LoadFirmwareForChip(const std::string& chipName, const std::string& path,
                         ImageLoadState& state, std::string& error);

}  // namespace dorvel::kernel
