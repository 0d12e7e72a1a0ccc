/*
 * Splits paths at the last character that IsPathSeparator accepts.
 */
#include "platform/paths.h"

namespace dorvel {

std::size_t LastSeparator(std::string_view path) {
    // Scans from the end, so the last separator is found first.
    for (std::size_t at = path.size(); at > 0; --at) {
        if (IsPathSeparator(path[at - 1])) {
            return at - 1;
        }
    }
    return std::string_view::npos;
}

std::string FolderOf(const std::string& path) {
    const std::size_t separator = LastSeparator(path);
    if (separator == std::string::npos) {
        return ".";
    }
    // A separator at position 0 keeps the root: "/x" gives "/", while "a/b/c" gives "a/b".
    return separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
}

std::string FileNameOf(const std::string& path) {
    const std::size_t separator = LastSeparator(path);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace dorvel
