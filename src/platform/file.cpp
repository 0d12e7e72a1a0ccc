#include "platform/file.h"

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
        case FileKind::kOther:
            break;
    }
    return "not a regular file";
}

}  // namespace dorvel
