/*
 * Checks at the end of a command that its output really left the process. It flushes and tests
 * stdout first, keeping the errno of that flush, and then does the same for stderr. A command that
 * succeeded gets the code for StatusKind::kIo when either stream failed.
 */
#include "cli/output_file.h"

#include <cerrno>
#include <cstring>

#include "cli/exit_codes.h"

namespace dorvel::cli {

bool FlushedWithoutError(std::FILE* stream) {
    return std::fflush(stream) == 0 && std::ferror(stream) == 0;
}

int WithOutputChecked(int exitCode) {
    // Clearing errno keeps a value left by some earlier call from being reported as the flush's
    // cause.
    errno = 0;
    const bool outFlushed = std::fflush(stdout) == 0;
    const int flushError = errno;
    const bool outWritten = outFlushed && std::ferror(stdout) == 0;
    const bool errWritten = FlushedWithoutError(stderr);
    if (!outWritten) {
        // The flush names the cause when it failed itself; an earlier write's is gone by now.
        const std::string cause = !outFlushed && flushError != 0
                                      ? std::strerror(flushError)
                                      : "a write to it failed before the end";
        PrintError("Cannot write the standard output: " + cause + "; the output is incomplete.");
    }
    if ((outWritten && errWritten) || exitCode != kExitSuccess) {
        return exitCode;
    }
    return ExitCodeFor(StatusKind::kIo);
}

}  // namespace dorvel::cli
