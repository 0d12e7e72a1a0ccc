#pragma once

#include <cstdint>
#include <optional>

namespace dorvel {

// Where a Windows program file (PE) keeps its signature: Authenticode appends a certificate table
// to the end of the file and points at it from the header's security directory. A program packed
// and then signed carries its package just before that table (padded to 8 bytes), so the package
// is looked for there.
struct PeCertificates {
    std::uint64_t tableStart = 0;      // file offset of the certificate table
    std::uint64_t directoryEntry = 0;  // file offset of the security directory's 8 bytes
};

// The certificate table of the PE file open on fd, when it has one that ends the file; none for
// any other file (Linux programs, an unsigned or damaged PE file).
std::optional<PeCertificates> FindPeCertificates(int fd, std::uint64_t fileSize);

}  // namespace dorvel
