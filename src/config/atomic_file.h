#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/config_result.h"

namespace dorvel {

// The whole content of a regular file; none when it is missing, unreadable or larger than
// maxBytes (settings files are small; nothing here reads an unbounded file into memory).
std::optional<std::string> ReadFileBytes(const std::string& path, size_t maxBytes);

// Test seam: called after the temporary file is complete and before the rename. Returning false
// abandons the replacement there, as a crash would (the temporary file stays behind).
using BeforeRenameHook = std::function<bool(const std::string& temporaryPath)>;

// Replaces the file's content so that a crash or a full disk at any moment leaves either the old
// or the new content, never a mix or a truncated file: a temporary file in the same folder is
// written, flushed to disk and renamed over the file, then the folder entry is flushed. A
// symbolic link is kept and its target replaced. The permission bits of an existing file are
// kept; a new file gets 0644.
ConfigResult ReplaceFileAtomically(const std::string& path, std::string_view bytes,
                                   const BeforeRenameHook& beforeRename = {});

}  // namespace dorvel
