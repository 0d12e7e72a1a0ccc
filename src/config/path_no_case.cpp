/*
 * Resolves a relative path under a base one component at a time, trying the exact name first. When
 * that does not exist, it lists the folder and takes a match that ignores letter case.
 * SplitComponents accepts either separator, and JoinPath rebuilds the path with '/'. The final
 * Exists check covers a relative path with no components.
 */
#include "config/path_no_case.h"

#include <vector>

#include "config/text_encoding.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "platform/paths.h"

namespace dorvel {
namespace {

// Empty components from leading or doubled separators are dropped, so "a//b\c" gives a, b and c.
std::vector<std::string> SplitComponents(std::string_view relative) {
    std::vector<std::string> parts;
    std::string current;
    for (const char c : relative) {
        if (c == '/' || c == '\\') {
            if (!current.empty()) {
                parts.push_back(std::move(current));
            }
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) {
        parts.push_back(std::move(current));
    }
    return parts;
}

bool Exists(const std::string& path) {
    return KindOf(path, true) != FileKind::kMissing;
}

std::optional<std::string> FindEntryNoCase(const std::string& folder, const std::string& name) {
    const std::optional<std::vector<std::string>> entries = FolderEntries(folder);
    if (!entries) {
        return std::nullopt;
    }
    std::optional<std::string> best;
    for (const std::string& candidate : *entries) {
        // Among case variants, the smallest in byte order wins, so the result does not depend on
        // the order of the listing.
        if (EqualsNoCase(candidate, name) && (!best || candidate < *best)) {
            best = candidate;
        }
    }
    return best;
}

}  // namespace

std::string JoinPath(const std::string& base, std::string_view relative) {
    std::string path = base;
    for (const std::string& part : SplitComponents(relative)) {
        // A '/' is added only when the path does not already end in a separator.
        if (path.empty() || !IsPathSeparator(path.back())) {
            path += '/';
        }
        path += part;
    }
    return path;
}

std::optional<std::string> FindPathNoCase(const std::string& base, std::string_view relative) {
    std::string path = base;
    for (const std::string& part : SplitComponents(relative)) {
        const std::string folder = path;
        path = JoinPath(folder, part);
        // An exact name costs one lookup and skips listing the folder.
        if (Exists(path)) {
            continue;
        }
        const auto name = FindEntryNoCase(folder, part);
        if (!name) {
            return std::nullopt;
        }
        path = JoinPath(folder, *name);
    }
    // With an empty relative path the loop does nothing, so this check decides whether the base
    // itself is returned.
    if (!Exists(path)) {
        return std::nullopt;
    }
    return path;
}

}  // namespace dorvel
