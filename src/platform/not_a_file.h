#pragma once

#include "platform/file.h"

namespace dorvel {

// Why what is at a path cannot be read as a file, for a message ("it is a FIFO, not a file");
// for the layer's implementations on each system.
const char* NotAFileReason(FileKind kind);

}  // namespace dorvel
