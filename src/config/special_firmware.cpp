#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "config/config_texts.h"
#include "config/device_search.h"
#include "config/path_no_case.h"
#include "config/text_encoding.h"
#include "hid/unique_fd.h"
#include "image/hex_reader.h"
#include "image/image_files.h"
#include "isp/chip_table.h"

namespace dorvel {
namespace {

// Longest KR8 firmware that fits: its header and a whole image buffer.
constexpr off_t kKr8FirmwareLimit = static_cast<off_t>(kKr8HeaderSize + kImageSize);

// The package was made on a case-blind system: "FWFiles/App.kr8" may be stored as
// "fwfiles/app.KR8".
std::string ResolveFirmwarePath(const std::string& path) {
    return FindPathNoCase(path.starts_with('/') ? "/" : ".", path).value_or(path);
}

// Copies the file from offset 256 over the image from offset 0; the rest of the image stays.
// Files that cannot hold a header, or hold more than the image takes, are refused.
bool CopyKr8Firmware(const std::string& path, ImageBuffer& image) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.IsOpen()) {
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) &&
              info.st_size >= static_cast<off_t>(kKr8HeaderSize) &&
              info.st_size <= kKr8FirmwareLimit;
    const size_t length = ok ? static_cast<size_t>(info.st_size) - kKr8HeaderSize : 0;
    size_t done = 0;
    while (ok && done < length) {
        const ssize_t got = ::pread(fd.get(), image.data() + done, length - done,
                                    static_cast<off_t>(kKr8HeaderSize + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        ok = got > 0;  // a file that shrank meanwhile is a failed read
        done += ok ? static_cast<size_t>(got) : 0;
    }
    return ok;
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
