/*
 * Words for file kinds in messages, shared by each system's implementation.
 */
#include "platform/file.h"

#include "platform/not_a_file.h"

namespace dorvel {

const char* FileKindText(FileKind kind) {
    switch (kind) {
        case FileKind::kRegular:
            return "a regular file";
        case FileKind::kFolder:
            return "a folder";
        case FileKind::kLink:
            return "a symbolic link";
        case FileKind::kFifo:
            return "a FIFO";
        case FileKind::kDevice:
            return "a device";
        case FileKind::kSocket:
            return "a socket";
        case FileKind::kMissing:
            return "nothing";
        // kOther leaves the switch to share the closing fallback, which also covers any value
        // outside the enumerators.
        case FileKind::kOther:
            break;
    }
    return "not a regular file";
}

const char* NotAFileReason(FileKind kind) {
    switch (kind) {
        case FileKind::kFolder:
            return "it is a folder";
        case FileKind::kFifo:
            return "it is a FIFO, not a file";
        case FileKind::kDevice:
            return "it is a device, not a file";
        case FileKind::kSocket:
            return "it is a socket, not a file";
        // Kinds without their own wording, among them kRegular, kLink and kMissing, get the
        // general sentence.
        default:
            return "it is not a regular file";
    }
}

}  // namespace dorvel
