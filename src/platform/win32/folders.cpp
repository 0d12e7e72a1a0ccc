/*
 * Creates, lists and deletes folders on Windows using UTF-8 paths, converting each path to UTF-16
 * only at the system call. Creation walks up to the first existing ancestor and builds folders
 * back down, stopping at a drive or an empty parent. Deletion descends a tree entry by entry,
 * clearing read-only flags and removing links without entering them. Temporary folders go in the
 * user's temp folder, named by a prefix plus six hex digits. Files being unpacked are created
 * below a root one folder part at a time. Failures come back as false, nullopt or an empty
 * descriptor with error text.
 */
#include "platform/folders.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>

#include "platform/file.h"
#include "platform/paths.h"
#include "platform/win32/text16.h"

namespace dorvel {
namespace {

// Deeper trees are not settings folders; refusing them bounds the recursion.
constexpr int kDeleteDepthLimit = 256;

// An empty folder, or one ending in '/' or '\', takes the name directly, so "C:\" and "x" give
// "C:\x" and never a doubled separator.
std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() || IsPathSeparator(folder.back()) ? folder + name : folder + "\\" + name;
}

// Every entry of a folder with its attributes; false when it cannot be listed.
bool ForEachEntry(const std::string& folder, const auto& visit) {
    WIN32_FIND_DATAW entry{};
    // "*" matches each entry, and the first one arrives with the handle, so the loop below visits
    // it before asking for the next.
    HANDLE find = FindFirstFileW(Widen(Join(folder, "*")).c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) {
        return false;
    }
    do {
        const std::wstring name = entry.cFileName;
        // Skipping the folder itself and its parent keeps the recursive removal from climbing back
        // up or looping.
        if (name != L"." && name != L"..") {
            visit(Narrow(name), entry.dwFileAttributes);
        }
    } while (FindNextFileW(find, &entry) != 0);
    FindClose(find);
    return true;
}

bool RemoveEntry(const std::string& path, DWORD attributes, int depth);

bool RemoveContents(const std::string& folder, int depth) {
    // Each nested level adds one to depth, so a folder 257 levels below the one given to
    // DeleteFolder is refused and its removal reported as failed.
    if (depth > kDeleteDepthLimit) {
        return false;
    }
    bool ok = true;
    const bool listed = ForEachEntry(folder, [&](const std::string& name, DWORD attributes) {
        // The removal comes before && ok, so every entry is still tried after an earlier failure;
        // ok only records that something failed.
        ok = RemoveEntry(Join(folder, name), attributes, depth + 1) && ok;
    });
    // A folder that cannot be listed fails here, and RemoveEntry then leaves it in place.
    return listed && ok;
}

// A reparse point (a symbolic link or a junction) is removed itself, never entered: what it
// leads to stays.
bool RemoveEntry(const std::string& path, DWORD attributes, int depth) {
    const std::wstring wide = Widen(path);
    // Read-only entries refuse DeleteFileW and RemoveDirectoryW, so the flag is cleared first; if
    // clearing fails, that shows up only as the deletion failing.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        SetFileAttributesW(wide.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    }
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // Contents go first because RemoveDirectoryW removes only an empty folder; if they fail, this
    // folder stays and the failure is passed up.
    if (folder && !link && !RemoveContents(path, depth)) {
        return false;
    }
    // A folder link is removed with RemoveDirectoryW, a file or file link with DeleteFileW.
    return (folder ? RemoveDirectoryW(wide.c_str()) : DeleteFileW(wide.c_str())) != 0;
}

// A drive ("C:") or nothing: a root that is there or not, never made.
bool IsRoot(const std::string& parent) {
    // For "C:\data\x" the parents tried are "C:\data" and then "C:", where the recursion stops.
    return parent.empty() || (parent.size() == 2 && parent[1] == ':');
}

}  // namespace

bool EnsureFolder(const std::string& path, unsigned mode) {
    if (path.empty()) {
        return false;
    }
    const FileKind kind = KindOf(path, true);
    if (kind != FileKind::kMissing) {
        // An existing entry succeeds only when it is a folder; a file of that name gives false.
        return kind == FileKind::kFolder;
    }
    const std::size_t separator = LastSeparator(path);
    if (separator != std::string::npos) {
        const std::string parent = path.substr(0, separator);
        // Parents are made first, recursively, so "C:\a\b" with nothing below "C:" creates "C:\a"
        // and then "C:\a\b"; mode is passed on but CreateDirectoryW here takes none.
        if (!IsRoot(parent) && !EnsureFolder(parent, mode)) {
            return false;
        }
    }
    if (CreateDirectoryW(Widen(path).c_str(), nullptr) != 0) {
        return true;
    }
    // Another process may create the same folder between the check and the call; that still counts
    // as success when what exists is a folder.
    return GetLastError() == ERROR_ALREADY_EXISTS && KindOf(path, true) == FileKind::kFolder;
}

bool EnsureParentFolders(const std::string& path) {
    const std::size_t separator = LastSeparator(path);
    // A bare name with no separator has no parent to make and gives false.
    if (separator == std::string::npos) {
        return false;
    }
    const std::string parent = path.substr(0, separator);
    // "C:\x" has the root "C:" as parent and succeeds without creating anything.
    return IsRoot(parent) || EnsureFolder(parent);
}

bool DeleteFolder(const std::string& path, bool /*permanently*/) {
    const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    // A missing or empty path gives false; otherwise the top entry goes through the same removal
    // as its contents, so a link given here is removed without touching its target.
    if (path.empty() || attributes == INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    return RemoveEntry(path, attributes, 0);
}

std::optional<std::vector<std::string>> FolderEntries(const std::string& path) {
    std::vector<std::string> names;
    // Names come in the order FindNextFileW yields them, without "." and ".."; an unlistable
    // folder gives nullopt rather than an empty list.
    if (!ForEachEntry(path, [&](const std::string& name, DWORD) { names.push_back(name); })) {
        return std::nullopt;
    }
    return names;
}

std::optional<std::string> PrivateTempFolder(std::string* error) {
    // The user's own temporary folder (in the profile, which other users cannot enter).
    wchar_t buffer[MAX_PATH + 2] = {};
    // GetTempPathW returns the length without the terminator, or the size needed when the buffer
    // is too small, so a value above MAX_PATH + 1 means it did not fit.
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH + 1) {
        if (error != nullptr) {
            *error = "The temporary folder cannot be found: " + LastErrorText();
        }
        return std::nullopt;
    }
    std::string folder = Narrow(std::wstring_view(buffer, length));
    // Trailing separators are cut, but at least three characters stay, so "C:\" remains a usable
    // root while "...\Temp\" becomes "...\Temp".
    while (folder.size() > 3 && IsPathSeparator(folder.back())) {
        folder.pop_back();
    }
    return folder;
}

std::optional<std::string> CreateTemporaryFolder(const std::string& prefix) {
    const std::optional<std::string> base = PrivateTempFolder();
    if (!base) {
        return std::nullopt;
    }
    // Up to 100 names are tried; only a name that already exists leads to another try, and any
    // other failure ends the search at once.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        // The counter plus the attempt number is multiplied by a constant and bits 40 to 63 are
        // kept as six hex digits, so the prefix "up-" gives names like "up-3fa91c".
        const auto mixed =
            (static_cast<unsigned long long>(now.QuadPart) + attempt) * 0x9E3779B97F4A7C15ULL;
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "%06llx", (mixed >> 40U) & 0xFFFFFFULL);
        const std::string folder = Join(*base, prefix + suffix);
        // CreateDirectoryW fails on an existing name, so no folder left by an earlier run or
        // another process is ever reused.
        if (CreateDirectoryW(Widen(folder).c_str(), nullptr) != 0) {
            return folder;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

UniqueFd CreateFileBelow(const std::string& root, const std::vector<std::string>& parts,
                         std::string& error) {
    // parts must not be empty: all but the last are folders made below root one at a time, and the
    // last is the file.
    std::string path = root;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        path = Join(path, parts[i]);
        // Each level is checked before use; a part that exists but is not a folder stops the walk
        // with an error.
        const FileKind kind = KindOf(path, false);
        // A folder that appears between the check and the creation is accepted.
        if (kind == FileKind::kMissing && CreateDirectoryW(Widen(path).c_str(), nullptr) == 0 &&
            GetLastError() != ERROR_ALREADY_EXISTS) {
            error = "its folder cannot be created below the unpack folder";
            return UniqueFd();
        }
        if (kind != FileKind::kMissing && kind != FileKind::kFolder) {
            error = "its folder cannot be created below the unpack folder";
            return UniqueFd();
        }
    }
    path = Join(path, parts.back());
    // Whatever stands in the file's place is removed first so that CREATE_NEW below can succeed;
    // if that fails, the text of errno is reported.
    if (!RemoveFile(path)) {
        error = SystemErrorText(errno);
        return UniqueFd();
    }
    // CREATE_NEW fails if the name exists again by now; while the file is open, others may still
    // read or delete it.
    HANDLE handle = CreateFileW(Widen(path).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = SystemErrorText(ErrnoFromLastError());
        return UniqueFd();
    }
    // On success the CRT descriptor owns the handle, and closing the descriptor closes the handle.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        error = "too many open files";
    }
    return UniqueFd(fd);
}

void RemoveFileBelow(const std::string& root, const std::vector<std::string>& parts) {
    std::string path = root;
    for (const std::string& part : parts) {
        // Parts are joined without checks, and the result of RemoveFile is dropped.
        path = Join(path, part);
    }
    RemoveFile(path);
}

// The folders of a user's profile are closed to other users by their access lists; the owner of
// such a folder is not checked here.
std::string OwnFolderProblem(const std::string& folder) {
    // Empty text means no problem, including when the folder is missing; otherwise the text says
    // why the folder may not be used.
    const FileKind kind = KindOf(folder, false);
    if (kind == FileKind::kMissing) {
        return {};
    }
    if (kind == FileKind::kLink) {
        return "it is a symbolic link";
    }
    return kind == FileKind::kFolder ? std::string() : "it is not a folder";
}

}  // namespace dorvel
