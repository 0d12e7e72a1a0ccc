#include "config/config_texts.h"
#include "config/device_search.h"
#include "config/path_no_case.h"
#include "config/text_encoding.h"
#include "image/hex_reader.h"
#include "image/image_files.h"
#include "isp/chip_table.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"

namespace dorvel {
namespace {

// Longest KR8 firmware that fits: its header and a whole image buffer.
constexpr uint64_t kKr8FirmwareLimit = kKr8HeaderSize + kImageSize;

// The package was made on a case-blind system: "FWFiles/App.kr8" may be stored as
// "fwfiles/app.KR8".
std::string ResolveFirmwarePath(const std::string& path) {
    if (!IsAbsolutePath(path)) {
        return FindPathNoCase(".", path).value_or(path);
    }
    // The root of an absolute path ("/" or "C:\") is taken as it is; only what follows may differ
    // in case.
    const std::size_t rootLength = path.find_first_not_of("/\\", path.find_first_of("/\\"));
    return FindPathNoCase(path.substr(0, rootLength), path.substr(rootLength)).value_or(path);
}

// Copies the file from offset 256 over the image from offset 0; the rest of the image stays.
// Files that cannot hold a header, or hold more than the image takes, are refused.
bool CopyKr8Firmware(const std::string& path, ImageBuffer& image) {
    const UniqueFd fd = OpenForReading(path);
    if (!fd.IsOpen()) {
        return false;
    }
    const uint64_t size = FileLength(fd.get());
    if (size < kKr8HeaderSize || size > kKr8FirmwareLimit) {
        return false;
    }
    const size_t length = static_cast<size_t>(size) - kKr8HeaderSize;
    // A file that shrank meanwhile is a failed read.
    return ReadAt(fd.get(), image.data(), length, kKr8HeaderSize) == static_cast<long>(length);
}

}  // namespace

bool LoadSpecialFirmware(const SpecialPidEntry& entry, ImageLoadState& state,
                         UserPrompts& prompts) {
    state.chipName = entry.chipName;
    const std::string path = ResolveFirmwarePath(entry.firmwarePath);
    if (EqualsNoCase(entry.firmwareType, "KR8")) {
        if (!CopyKr8Firmware(path, state.image)) {
            prompts.ShowMessage(kErrorCaption, kLoadKr8FailedText, PromptIcon::kNone);
            return false;
        }
        return true;
    }
    if (EqualsNoCase(entry.firmwareType, "HEX")) {
        state.codeSecurity = static_cast<uint8_t>(entry.codeSecurity);
        state.chipIndex = FindChipRow(state.chipName.c_str());
        if (LoadHexFile(path, state.image, FillValueForRow(state.chipIndex), prompts) == 0) {
            prompts.ShowMessage(kApplicationCaption,
                                SpecialHexWrongText(entry.vidText, entry.pidText),
                                PromptIcon::kNone);
            return false;
        }
        return true;
    }
    return true;  // any other type: the device counts as found, the image stays
}

}  // namespace dorvel
