#pragma once

#include <string>
#include <string_view>

#include "config/config_result.h"
#include "platform/file.h"

namespace dorvel {

// ReplaceFileContents with its failure as an input/output result.
ConfigResult ReplaceFileAtomically(const std::string& path, std::string_view bytes,
                                   const BeforeRenameHook& beforeRename);
ConfigResult ReplaceFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace dorvel
