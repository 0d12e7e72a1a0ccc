/*
 * Gives minizip file callbacks built on stdio streams that the platform layer's OpenStream opens,
 * so archives are read and created through that layer and not through minizip's own opener.
 * PlatformFiles fills a fresh zlib_filefunc64_def table on each call. OpenZipForReading and
 * CreateZip hand that table to unzOpen2_64 and zipOpen2_64. minizip then passes the FILE* that
 * OpenFile returned back into every other callback as its stream handle.
 */
#include "image/zip_file_io.h"

#include <cstdio>

#include "platform/file.h"

namespace dorvel {
namespace {

std::FILE* Stream(voidpf stream) {
    return static_cast<std::FILE*>(stream);
}

// The EXISTING flag is tested before CREATE, so a write mode that carries both opens "r+b". A mode
// that is neither read-only, existing nor create gets no fopen mode and returns null without
// opening anything.
voidpf OpenFile(voidpf /*opaque*/, const void* name, int mode) {
    if (name == nullptr) {
        return nullptr;
    }
    const int access = mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER;
    const char* how = access == ZLIB_FILEFUNC_MODE_READ           ? "rb"
                      : (mode & ZLIB_FILEFUNC_MODE_EXISTING) != 0 ? "r+b"
                      : (mode & ZLIB_FILEFUNC_MODE_CREATE) != 0   ? "wb"
                                                                  : nullptr;
    return how == nullptr ? nullptr : OpenStream(static_cast<const char*>(name), how);
}

// Returns the count fread actually moved. The count is short at end of file or on error, and
// FileError tells those two apart.
uLong ReadFile(voidpf /*opaque*/, voidpf stream, void* buffer, uLong size) {
    return static_cast<uLong>(std::fread(buffer, 1, size, Stream(stream)));
}

uLong WriteFile(voidpf /*opaque*/, voidpf stream, const void* buffer, uLong size) {
    return static_cast<uLong>(std::fwrite(buffer, 1, size, Stream(stream)));
}

ZPOS64_T TellFile(voidpf /*opaque*/, voidpf stream) {
    return static_cast<ZPOS64_T>(StreamPosition(Stream(stream)));
}

// Any origin other than CUR or END is taken as SEEK_SET. The result is 0 on success and -1 on
// failure.
long SeekFile(voidpf /*opaque*/, voidpf stream, ZPOS64_T offset, int origin) {
    const int whence = origin == ZLIB_FILEFUNC_SEEK_CUR   ? SEEK_CUR
                       : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END
                                                          : SEEK_SET;
    return SeekStream(Stream(stream), static_cast<std::int64_t>(offset), whence) ? 0 : -1;
}

int CloseFile(voidpf /*opaque*/, voidpf stream) {
    return std::fclose(Stream(stream));
}

int FileError(voidpf /*opaque*/, voidpf stream) {
    return std::ferror(Stream(stream));
}

// The value-initialised table leaves the opaque pointer null, which is why every callback ignores
// its first argument.
zlib_filefunc64_def PlatformFiles() {
    zlib_filefunc64_def files{};
    files.zopen64_file = OpenFile;
    files.zread_file = ReadFile;
    files.zwrite_file = WriteFile;
    files.ztell64_file = TellFile;
    files.zseek64_file = SeekFile;
    files.zclose_file = CloseFile;
    files.zerror_file = FileError;
    return files;
}

}  // namespace

unzFile OpenZipForReading(const std::string& path) {
    zlib_filefunc64_def files = PlatformFiles();
    return unzOpen2_64(path.c_str(), &files);
}

// The null argument is the global comment.
zipFile CreateZip(const std::string& path) {
    zlib_filefunc64_def files = PlatformFiles();
    return zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &files);
}

}  // namespace dorvel
