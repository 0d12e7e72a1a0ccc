/*
 * Refuses anything but a missing or regular file at the path, then hands the bytes to
 * ReplaceFileAtomically.
 */
#include "records/report_file.h"

#include <cerrno>

#include "config/atomic_file.h"
#include "platform/file.h"

namespace dorvel {

ConfigResult WriteReportFile(const std::string& path, std::string_view bytes) {
    // Cleared first so that a stale value is not taken for KindOf's error; kMissing with errno 0
    // or ENOENT means the path is truly absent.
    errno = 0;
    const FileKind kind = KindOf(path, false);
    if (kind == FileKind::kMissing && errno != ENOENT && errno != 0) {
        return ConfigResult::Io("Cannot write " + path + ": " + SystemErrorText(errno) + ".");
    }
    if (kind != FileKind::kMissing && kind != FileKind::kRegular) {
        return ConfigResult::Io("Cannot write " + path + ": it is " + FileKindText(kind) +
                                "; the report was not written.");
    }
    return ReplaceFileAtomically(path, bytes);
}

}  // namespace dorvel
