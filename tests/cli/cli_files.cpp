/*
 * Gives the command-line tests their own files and expected results without using the program's
 * readers. Scratch makes a unique temporary folder and deletes it on destruction, and writing
 * through it creates any subfolders. Pattern supplies repeatable bytes. IntelHex, Kr8File and
 * Bin32Bit turn those bytes into firmware files, while Placed, ByteSumOf and WordSumOf work out
 * what the program should load and print for them. Hex32Bit prefers objcopy's output and falls
 * back to IntelHex when none was found.
 */
#include "cli_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace dorvel::test {

Scratch::Scratch() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "dorvel-cli-test-XXXXXX").string();
    // mkdtemp overwrites the six X's in the buffer with the new folder's unique name, so m_root
    // takes the folder it made.
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a scratch folder under " << pattern;
    }
    m_root = pattern;
}

Scratch::~Scratch() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
}

std::string Scratch::Write(const std::string& name, const std::string& content) const {
    return Write(name, std::vector<uint8_t>(content.begin(), content.end()));
}

std::string Scratch::Write(const std::string& name, const std::vector<uint8_t>& content) const {
    const std::filesystem::path path = m_root / name;
    // Creates parent folders so a name like "sub/fw.hex" can be written.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(content.data()),
               static_cast<std::streamsize>(content.size()));
    EXPECT_TRUE(file.good()) << "cannot write " << path;
    return path.string();
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> Pattern(size_t length, uint32_t seed) {
    std::vector<uint8_t> bytes(length);
    // Xorshift state stuck at zero stays zero; multiplying by an odd constant and adding 1 makes
    // seed 0 start at 1.
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Each byte takes bits 11 to 18 of the state rather than its low bits.
        byte = static_cast<uint8_t>(state >> 11);
    }
    return bytes;
}

namespace {

// Each record holds length, address high byte, address low byte, type, then the data. The checksum
// is the two's complement of their byte sum, so all bytes add up to zero: the end record 00 00 00
// 01 sums to 1, giving FF.
std::string Record(uint16_t address, uint8_t type, const uint8_t* data, size_t length) {
    std::vector<uint8_t> body = {static_cast<uint8_t>(length), static_cast<uint8_t>(address >> 8),
                                 static_cast<uint8_t>(address & 0xFF), type};
    body.insert(body.end(), data, data + length);
    uint8_t sum = 0;
    std::string line = ":";
    char hex[3];
    for (uint8_t byte : body) {
        sum = static_cast<uint8_t>(sum + byte);
        std::snprintf(hex, sizeof hex, "%02X", byte);
        line += hex;
    }
    std::snprintf(hex, sizeof hex, "%02X", static_cast<uint8_t>(-sum) & 0xFF);
    return line + hex + "\r\n";
}

}  // namespace

std::string IntelHex(const std::vector<Chunk>& chunks) {
    std::string text;
    // Starting at -1 means the first data record always gets an extended linear address record
    // before it, even at address 0.
    int64_t upper = -1;
    for (const Chunk& chunk : chunks) {
        size_t offset = 0;
        while (offset < chunk.bytes.size()) {
            const uint32_t address = chunk.address + static_cast<uint32_t>(offset);
            // This keeps a record inside its 64 KiB block. For example, address 0xFFF8 leaves 8
            // bytes, and the next record at 0x10000 gets a new type 04 record with upper half 1.
            const size_t toBoundary = 0x10000 - (address & 0xFFFF);
            const size_t length = std::min({size_t{16}, chunk.bytes.size() - offset, toBoundary});
            // A base record is written only when the upper 16 bits change, so consecutive chunks
            // in one block share it.
            if (address >> 16 != upper) {
                upper = address >> 16;
                const uint8_t base[2] = {static_cast<uint8_t>(upper >> 8),
                                         static_cast<uint8_t>(upper & 0xFF)};
                text += Record(0, 0x04, base, 2);
            }
            text += Record(static_cast<uint16_t>(address & 0xFFFF), 0x00,
                           chunk.bytes.data() + offset, length);
            offset += length;
        }
    }
    return text + ":00000001FF\r\n";
}

std::vector<uint8_t> Placed(const std::vector<Chunk>& chunks, uint8_t fill) {
    std::vector<uint8_t> buffer(kBufferSize, fill);
    for (const Chunk& chunk : chunks) {
        // Each chunk's address plus its length must stay within kBufferSize.
        std::copy(chunk.bytes.begin(), chunk.bytes.end(), buffer.begin() + chunk.address);
    }
    return buffer;
}

std::vector<uint8_t> Kr8File(const std::string& headerText, const std::vector<uint8_t>& image) {
    std::vector<uint8_t> bytes(headerText.begin(), headerText.end());
    // Pads the header text with zeros to 256 bytes; longer text is cut to 256.
    bytes.resize(256, 0);
    bytes.insert(bytes.end(), image.begin(), image.end());
    return bytes;
}

uint32_t ByteSumOf(const std::vector<uint8_t>& bytes) {
    uint32_t sum = 0;
    for (uint8_t byte : bytes) {
        sum += byte;
    }
    return sum;
}

uint16_t WordSumOf(const std::vector<uint8_t>& bytes) {
    uint32_t sum = 0;
    // Words are little-endian, so bytes 01 02 add 0x0201. An odd last byte is ignored, and the
    // total wraps to 16 bits.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        sum += static_cast<uint32_t>(bytes[i] | (bytes[i + 1] << 8));
    }
    return static_cast<uint16_t>(sum);
}

std::string SourcePath(const std::string& relative) {
    return (std::filesystem::path(DORVEL_SOURCE_DIR) / relative).string();
}

std::string ObjcopyHex(const Scratch& dir, const std::string& name,
                       const std::vector<uint8_t>& bytes, uint32_t address) {
#ifdef DORVEL_OBJCOPY
    const std::string raw = dir.Write(name + ".raw", bytes);
    const std::string hex = dir.Path(name);
    // The address is passed in decimal, and each path is single-quoted for the shell.
    const std::string command = std::string(DORVEL_OBJCOPY) +
                                " -I binary -O ihex --change-addresses " + std::to_string(address) +
                                " '" + raw + "' '" + hex + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return hex;
#else
    (void)dir, (void)name, (void)bytes, (void)address;
    return {};
#endif
}

std::string Hex32Bit(const Scratch& dir, const std::string& name) {
    const std::vector<uint8_t> program = Pattern(0x3000, 32);
    const std::string hex = ObjcopyHex(dir, name, program, 0);
    // An empty result means objcopy was not found, so the file is written by IntelHex instead.
    return hex.empty() ? dir.Write(name, IntelHex({{0, program}})) : hex;
}

std::string Hex8051(const Scratch& dir, const std::string& name) {
    // The version stamp the boot loader of the 8051-type row reports, at its version word.
    return dir.Write(name, IntelHex({{0, Pattern(0x900, 51)}, {0x3404, {0x00, 0x0C, 0x00, 0x00}}}));
}

std::string Bin32Bit(const Scratch& dir, const std::string& name) {
    return dir.Write(name, Pattern(0x2345, 33));
}

std::string Kr8Sample() {
    return SourcePath("examples/firmware/KR8M454-sample.KR8");
}

nlohmann::json ParseJson(const std::string& text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        ADD_FAILURE() << "stdout is not one JSON document (" << error.what() << "):\n"
                      << text.substr(0, 2000);
        // An empty object lets callers' value() lookups fall back to their defaults after the
        // failure is recorded.
        return nlohmann::json::object();
    }
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        // Dropping a trailing CR makes CR LF text split the same as LF text.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

std::string UsbIdText(uint16_t id) {
    char text[8];
    // Four upper-case digits, so 0x2e7b becomes "2E7B".
    std::snprintf(text, sizeof text, "%04X", id);
    return text;
}

}  // namespace dorvel::test
