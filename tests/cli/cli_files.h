#pragma once

// Firmware files made by the tests themselves, and the image each one must load to, worked out
// here without the program's own readers.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace dorvel::test {

inline constexpr size_t kBufferSize = 0x40000;

// A private folder, removed with its contents at the end of the test.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string Path(const std::string& name) const { return (m_root / name).string(); }
    std::string Write(const std::string& name, const std::string& content) const;
    std::string Write(const std::string& name, const std::vector<uint8_t>& content) const;

private:
    std::filesystem::path m_root;
};

std::vector<uint8_t> ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);

// Deterministic pseudo-random bytes.
std::vector<uint8_t> Pattern(size_t length, uint32_t seed);

// Bytes at a byte address of the chip's memory.
struct Chunk {
    uint32_t address;
    std::vector<uint8_t> bytes;
};

// Intel HEX text: data records of at most 16 bytes that never cross a 64 KiB boundary, an
// extended linear address record before the first record of every other 64 KiB, CR LF line ends.
std::string IntelHex(const std::vector<Chunk>& chunks);

// The 262,144-byte buffer the chunks must load to: fill first, then every chunk at its address.
std::vector<uint8_t> Placed(const std::vector<Chunk>& chunks, uint8_t fill);

// A KR8 container: a 256-byte header whose text names the chip, then the image part.
std::vector<uint8_t> Kr8File(const std::string& headerText, const std::vector<uint8_t>& image);

// Sums as the program prints them for a buffer.
uint32_t ByteSumOf(const std::vector<uint8_t>& bytes);
uint16_t WordSumOf(const std::vector<uint8_t>& bytes);

// A file of the source tree, e.g. "examples/firmware/KR8M454-sample.KR8".
std::string SourcePath(const std::string& relative);

// Intel HEX of `bytes` at `address` written by objcopy, an independent writer; empty when the
// build found no objcopy.
std::string ObjcopyHex(const Scratch& dir, const std::string& name,
                       const std::vector<uint8_t>& bytes, uint32_t address);

// Firmware that programs each family on the simulated device, written into `dir`:
// 32-bit program bytes from address 0 as Intel HEX written by objcopy (an independent writer) when
// the build found one, else by IntelHex above;
std::string Hex32Bit(const Scratch& dir, const std::string& name = "fw32.hex");
// the 8051-type chip's program bytes and version stamp, as Intel HEX;
std::string Hex8051(const Scratch& dir, const std::string& name = "fw8051.hex");
// 32-bit program bytes as a BIN file;
std::string Bin32Bit(const Scratch& dir, const std::string& name = "fw32.bin");
// the 8-bit sample of the README's first command.
std::string Kr8Sample();

// A USB ID as the documents give it: four upper-case hexadecimal digits, "2E7B".
std::string UsbIdText(uint16_t id);

// Parses a whole stdout as one JSON document; a failure names what was printed.
nlohmann::json ParseJson(const std::string& text);

// Names parameterised cases after the `name` of their table row.
struct CaseName {
    template <class Row>
    std::string operator()(const testing::TestParamInfo<Row>& row) const {
        return row.param.name;
    }
};

// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

}  // namespace dorvel::test
