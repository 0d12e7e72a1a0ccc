#pragma once

namespace dorvel {

// Whether a firmware load takes the SHA-256 of the file's bytes as it reads them. A production
// record names the firmware by it; a command that keeps no record skips it, as hashing costs
// about a third of a HEX file's load.
enum class FileDigest { kTake, kSkip };

}  // namespace dorvel
