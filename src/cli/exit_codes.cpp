#include "cli/exit_codes.h"

#include <cstdio>

namespace dorvel::cli {

int ExitCodeFor(StatusKind kind) {
    switch (kind) {
        case StatusKind::kOk:
            return kExitSuccess;
        case StatusKind::kSessionFailed:
            return kExitSessionFailed;
        case StatusKind::kNoDevice:
            return kExitDeviceNotFound;
        case StatusKind::kUnavailable:
            return kExitRecordsUnavailable;
        case StatusKind::kFailed:
        case StatusKind::kBadInput:
        case StatusKind::kNotFound:
        case StatusKind::kIo:
        case StatusKind::kFormat:
            break;
    }
    return kExitBadInput;
}

int ExitCodeFor(const Status& status) {
    return ExitCodeFor(status.kind());
}

int ExitCodeForSignal(int signal) {
    return 128 + signal;
}

int Finish(const Status& status) {
    if (!status && !status.message().empty()) {
        std::fprintf(stderr, "%s\n", status.message().c_str());
    }
    return ExitCodeFor(status);
}

}  // namespace dorvel::cli
