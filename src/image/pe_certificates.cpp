#include "image/pe_certificates.h"

#include <array>

#include "platform/file.h"

namespace dorvel {
namespace {

constexpr std::uint64_t kNewHeaderPointer = 0x3C;    // e_lfanew in the MS-DOS header
constexpr std::uint16_t kPe32Magic = 0x10B;          // optional header of a 32-bit program
constexpr std::uint16_t kPe32PlusMagic = 0x20B;      // of a 64-bit program
constexpr std::uint32_t kSecurityDirectory = 4;      // IMAGE_DIRECTORY_ENTRY_SECURITY
constexpr std::uint64_t kOptionalHeaderOffset = 24;  // "PE\0\0" and the 20-byte file header

template <std::size_t N>
bool ReadBytes(int fd, std::uint64_t offset, std::array<std::uint8_t, N>& bytes) {
    return ReadAt(fd, bytes.data(), N, offset) == static_cast<long>(N);
}

std::uint32_t Le(const std::uint8_t* bytes, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = value << 8U | bytes[i];
    }
    return value;
}

}  // namespace

std::optional<PeCertificates> FindPeCertificates(int fd, std::uint64_t fileSize) {
    std::array<std::uint8_t, 64> dosHeader{};
    if (!ReadBytes(fd, 0, dosHeader) || dosHeader[0] != 'M' || dosHeader[1] != 'Z') {
        return std::nullopt;
    }
    const std::uint64_t peHeader = Le(dosHeader.data() + kNewHeaderPointer, 4);
    std::array<std::uint8_t, 4 + 20 + 2> signature{};
    if (peHeader > fileSize || !ReadBytes(fd, peHeader, signature) || signature[0] != 'P' ||
        signature[1] != 'E' || signature[2] != 0 || signature[3] != 0) {
        return std::nullopt;
    }
    const std::uint64_t optional = peHeader + kOptionalHeaderOffset;
    const std::uint32_t magic = Le(signature.data() + 24, 2);
    if (magic != kPe32Magic && magic != kPe32PlusMagic) {
        return std::nullopt;
    }
    // The number of data directories, then the directories, 8 bytes each.
    const std::uint64_t countAt = optional + (magic == kPe32Magic ? 92 : 108);
    std::array<std::uint8_t, 4> count{};
    if (!ReadBytes(fd, countAt, count) || Le(count.data(), 4) <= kSecurityDirectory) {
        return std::nullopt;
    }
    const std::uint64_t entry = countAt + 4 + 8 * kSecurityDirectory;
    std::array<std::uint8_t, 8> directory{};
    if (!ReadBytes(fd, entry, directory)) {
        return std::nullopt;
    }
    // Unlike the other directories, the security directory holds a file offset, not an address.
    const std::uint64_t start = Le(directory.data(), 4);
    const std::uint64_t size = Le(directory.data() + 4, 4);
    if (size == 0 || start > fileSize || start + size != fileSize) {
        return std::nullopt;
    }
    return PeCertificates{start, entry};
}

}  // namespace dorvel
