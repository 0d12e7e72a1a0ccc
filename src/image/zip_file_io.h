#pragma once

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <string>

namespace dorvel {

// Zip archives opened through the platform layer's files, so that a path is UTF-8 on every system
// and the bytes are never translated: minizip's own opening takes a name in the system's narrow
// code page. Null when the file cannot be opened or is no zip archive.
unzFile OpenZipForReading(const std::string& path);
// A new archive at path (an existing file is replaced).
zipFile CreateZip(const std::string& path);

}  // namespace dorvel
