#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "image/pe_certificates.h"
#include "image/resource_source.h"
#include "image/status.h"
#include "platform/paths.h"

namespace dorvel {

// Resources appended to an executable file. The program reads its own file (ProgramPath());
// the packaging step writes a copy of the program with the resources added. A Windows program
// signed after packing ends with its certificate table: the package then ends where the table
// starts, or up to 7 zero bytes before it (the signing tool's alignment). Layout, all numbers
// little-endian (also described in PACKAGE_FORMAT.md):
//
//   offset 0        the executable as built
//   P               resource data, back to back
//   T               entry table: one 24-byte entry per resource
//                     +0 u32 resource ID   +4 u32 reserved, 0
//                     +8 u64 data offset, counted from P   +16 u64 data size
//   F = end - 32    footer:
//                     +0 u64 P (package start)   +8 u32 entry count
//                     +12 u32 CRC-32 (zlib) of the bytes P .. F-1 (data and entry table)
//                     +16 u16 format version, 1   +18 u16 footer size, 32   +20 u32 reserved, 0
//                     +24 8-byte magic "DORVELPK"
//
// T = F - 24 x count. A file whose last 8 bytes are not the magic has no package. With the magic
// present, every field is checked against the file before use (version, footer size, P <= T,
// entry count, each entry's range inside P .. T-1, unique IDs, the CRC); any failure means the
// package is damaged and is not used.

inline constexpr char kResourceMagic[8] = {'D', 'O', 'R', 'V', 'E', 'L', 'P', 'K'};
inline constexpr std::uint16_t kResourceFormatVersion = 1;
inline constexpr std::size_t kResourceFooterSize = 32;
inline constexpr std::size_t kResourceEntrySize = 24;
inline constexpr std::uint32_t kMaxResourceEntries = 1024;
inline constexpr std::uint64_t kMaxPackageBytes = 256ull << 20;

enum class TrailerStatus { kNone, kValid, kDamaged };

struct AppendedResources {
    TrailerStatus status = TrailerStatus::kNone;
    std::string problem;  // what is wrong with a damaged trailer
    // Bytes before the package; without one, the whole file but a Windows signature.
    std::uint64_t executableSize = 0;
    MemoryResourceSource resources;  // empty unless status is kValid
    // A Windows program's signature (certificate table), which a new package makes invalid.
    std::optional<PeCertificates> certificates;
};

// Reads and checks the package appended to a file. A file that cannot be read has no package.
AppendedResources ReadAppendedResources(const std::string& path);

// The resources of an executable file, the program's own by default. A damaged package is reported
// with one line on `diagnostics` and then treated as absent; a file without a package is silent.
class ExecutableResourceSource : public ResourceSource {
public:
    explicit ExecutableResourceSource(const std::string& path = ProgramPath());
    ExecutableResourceSource(const std::string& path, std::ostream& diagnostics);

    std::optional<std::span<const std::uint8_t>> Find(std::uint32_t id) const override;
    bool HasPackage() const { return m_status == TrailerStatus::kValid; }
    TrailerStatus Status() const { return m_status; }

private:
    TrailerStatus m_status = TrailerStatus::kNone;
    MemoryResourceSource m_resources;
};

// The trailer for a set of resources: data, entry table and footer, to be written right after an
// executable of `executableSize` bytes.
std::vector<std::uint8_t> BuildResourceTrailer(
    std::uint64_t executableSize,
    const std::map<std::uint32_t, std::vector<std::uint8_t>>& resources);

// Bytes that every program of ours carries (they are defined beside the package reader, which
// both programs link): the packaging step copies only a file that holds them, so that a text
// file or another program is never made into a "package".
extern const char kProgramFileMark[];

// Empty when `path` is a regular ELF file that carries kProgramFileMark; else why it is not one
// of our programs. Neither blocks nor follows into a FIFO or a device: those are refused unread.
std::string WhyNotOurProgram(const std::string& path);

// Writes `outPath` as a copy of the executable `executablePath` (without any package it already
// carries) followed by the resources, with mode 0755. The file appears complete or not at all.
// An existing `outPath` that is not a regular file (a link, a FIFO, a device, a folder) is
// refused and left as it is: the new file replaces only a regular file or takes a new name.
Status WriteExecutableWithResources(
    const std::string& executablePath, const std::string& outPath,
    const std::map<std::uint32_t, std::vector<std::uint8_t>>& resources);

}  // namespace dorvel
