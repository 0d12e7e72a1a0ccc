// A package appended to the program: the trailer is read at every start of the window, and a
// valid one puts the window in package mode through LoadEmbeddedPackage.
//
// Byte 0 chooses the form of the input:
//   even: the rest is the tail of an executable file, read as it is;
//   odd:  the rest describes resources (ID choice, length, bytes ...), which are packed with the
//         real trailer writer; the file must read back as exactly those resources, and one byte
//         of the trailer changed (position and value from the input) must never read back as
//         different resources.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "fuzz_support.h"
#include "image/appended_resources.h"
#include "image/headless_image_host.h"
#include "image/image_loader.h"
#include "image/package_resources.h"
#include "isp/chip_table.h"

using namespace dorvel;

namespace {

using ResourceMap = std::map<std::uint32_t, std::vector<std::uint8_t>>;

constexpr std::uint32_t kPackageIds[] = {
    kResourceImage,
    kResourcePassword,
    kResourceVid,
    kResourcePid,
    kResourceChipName,
    kResourceSettings,
    kResourceCodeSecurity,
    kResourceBuildTime,
    kResourceChecksum,
    1,
    0xFFFFFFFF,
};

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_at >= m_size; }
    uint8_t Byte() { return Empty() ? 0 : m_data[m_at++]; }
    std::vector<uint8_t> Bytes(size_t count) {
        count = std::min(count, m_size - std::min(m_at, m_size));
        std::vector<uint8_t> bytes(m_data + m_at, m_data + m_at + count);
        m_at += count;
        return bytes;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Loads a package the way the window does at start-up and checks what it did to the window.
void LoadPackage(const MemoryResourceSource& resources) {
    static ImageLoadState state;
    state.image.Fill(0x5A);
    HeadlessImageLoadHost host;
    fuzz::ScriptedPrompts prompts;
    ImageLoader loader(state, host, prompts);
    const bool packageMode = loader.LoadEmbeddedPackage(resources);
    fuzz::Require(state.chipIndex >= 0 && state.chipIndex < kTargetChipCount,
                  "package chip row outside the table");
    if (!packageMode) {
        fuzz::Require(!host.imageLoaded, "a refused package left an image loaded");
        return;
    }
    fuzz::Require(host.imageLoaded, "package mode without an image loaded");
    if (const auto image = resources.Find(kResourceImage)) {
        fuzz::Require(std::equal(image->begin(), image->end(), state.image.data()),
                      "package image not loaded as carried");
    }
    fuzz::Require(host.settingsExtractions == 1, "settings extracted other than once");
}

void RawTail(const uint8_t* data, size_t size) {
    const std::string path = fuzz::WriteScratchFile("program", data, size);
    const AppendedResources read = ReadAppendedResources(path);
    fuzz::Require(read.executableSize <= size, "executable larger than the file");
    if (read.status != TrailerStatus::kValid) {
        fuzz::Require(read.resources.Empty(), "resources kept from an unusable trailer");
        fuzz::Require((read.status == TrailerStatus::kDamaged) == !read.problem.empty(),
                      "a damaged trailer without its problem, or the reverse");
        return;
    }
    for (const auto& [id, bytes] : read.resources.All()) {
        fuzz::Require(bytes.size() <= size, "resource larger than the file");
    }
    LoadPackage(read.resources);
}

void BuiltPackage(const uint8_t* data, size_t size) {
    Reader input(data, size);
    const size_t executableSize = input.Byte();
    ResourceMap resources;
    const int count = input.Byte() % 6;
    for (int i = 0; i < count && !input.Empty(); ++i) {
        const std::uint32_t id = kPackageIds[input.Byte() % std::size(kPackageIds)];
        const size_t length = input.Byte();
        resources[id] = input.Bytes(length);
    }
    const size_t flipAt = (input.Byte() << 8) | input.Byte();
    const uint8_t flipWith = input.Byte();

    std::vector<uint8_t> file(executableSize, 0x7F);
    const std::vector<uint8_t> trailer = BuildResourceTrailer(executableSize, resources);
    file.insert(file.end(), trailer.begin(), trailer.end());
    std::string path = fuzz::WriteScratchFile("program", file.data(), file.size());
    const AppendedResources read = ReadAppendedResources(path);
    fuzz::Require(read.status == TrailerStatus::kValid, "a written package does not read back",
                  read.problem);
    fuzz::Require(read.executableSize == executableSize, "executable size differs");
    fuzz::Require(read.resources.All() == resources, "resources differ from those written");
    LoadPackage(read.resources);

    if (flipWith == 0) {
        return;
    }
    const size_t at = executableSize + flipAt % trailer.size();
    file[at] ^= flipWith;
    path = fuzz::WriteScratchFile("program", file.data(), file.size());
    const AppendedResources changed = ReadAppendedResources(path);
    if (changed.status == TrailerStatus::kValid) {
        fuzz::Require(changed.resources.All() == resources,
                      "a changed trailer reads as different resources", std::to_string(at));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    if (data[0] % 2 == 0) {
        RawTail(data + 1, size - 1);
    } else {
        BuiltPackage(data + 1, size - 1);
    }
    return 0;
}
