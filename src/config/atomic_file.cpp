/*
 * Wraps ReplaceFileContents, where an empty string means success, as a ConfigResult: any non-empty
 * message becomes an input/output error. The two-argument overload passes an empty hook.
 */
#include "config/atomic_file.h"

namespace dorvel {

ConfigResult ReplaceFileAtomically(const std::string& path, std::string_view bytes,
                                   const BeforeRenameHook& beforeRename) {
    std::string error = ReplaceFileContents(path, bytes, beforeRename);
    return error.empty() ? ConfigResult::Ok() : ConfigResult::Io(std::move(error));
}

ConfigResult ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
    return ReplaceFileAtomically(path, bytes, BeforeRenameHook{});
}

}  // namespace dorvel
