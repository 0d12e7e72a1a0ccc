/*
 * Checks the packaging options, loads the firmware into a buffer prefilled with the chip row's
 * fill value, and sizes the image to cover both what the chip's sessions touch and what the file
 * supplied. It then collects the optional settings archive, the image and the option texts into a
 * map keyed by resource ID, and writes a copy of the executable that carries them. The order of
 * steps matters. CheckOptions runs first because FindChipRow and the family tables are only
 * indexed with a known chip name. The checksum is taken over exactly the bytes stored as the image
 * resource.
 */
#include "image/package_writer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <map>
#include <utility>

#include "image/appended_resources.h"
#include "image/firmware_messages.h"
#include "image/hex_reader.h"
#include "image/image_buffer.h"
#include "image/image_files.h"
#include "image/package_resources.h"
#include "image/package_settings.h"
#include "image/utf16.h"
#include "isp/chip_table.h"
#include "platform/clock_time.h"
#include "platform/file.h"

namespace dorvel {

namespace {

// The 8051-type chip keeps its 32 option bytes at the top of its 16 KiB program memory.
constexpr std::size_t kOptionBlock8051End = 0x4000;
// Byte counts of the code-option and version fields that start at the family's word addresses.
constexpr std::size_t kCodeOptionBytes = 8;
constexpr std::size_t kVersionBytes = 4;
// 8-byte-report flows send program data from word 8.
constexpr std::size_t kProgramStart8 = 16;
// KR8M631, KR8M674 and KR8M396D: the rows whose sessions program a variant-1 device.
constexpr int kRowsWithVariantOne[] = {0, 1, 8};

// Uses the highest byte offset the 8-bit sessions touch. With 64-byte reports the program blocks
// run from byte 0; with 8-byte reports they start at byte 16, 8 bytes per block. Word addresses
// are doubled to give byte offsets. Example: 8-byte reports, 100 blocks and a code-option word
// address of 500 give max(16+800, 1000+8) = 1008, unless the byte-sum count or the version end is
// larger.
std::size_t CoverLength8Bit(const FamilyParams& family, int reportSize) {
    const std::size_t programEnd = reportSize == 64
                                       ? std::size_t{64} * family.programBlocks
                                       : kProgramStart8 + std::size_t{8} * family.programBlocks;
    const std::size_t optionEnd =
        2 * static_cast<std::size_t>(family.codeOptionWordAddress) + kCodeOptionBytes;
    const std::size_t versionEnd =
        2 * static_cast<std::size_t>(family.versionWordAddress) + kVersionBytes;
    return std::max(
        {programEnd, static_cast<std::size_t>(family.byteSumCount), optionEnd, versionEnd});
}

// Uses 64 bytes per program block, or the word-sum span when that reaches further.
std::size_t CoverLength32Bit(const FamilyParams& family) {
    return std::max(std::size_t{64} * family.programBlocks,
                    static_cast<std::size_t>(family.wordSumSpan));
}

// The version address is used here without doubling, unlike the 8-bit case. The option-block end
// keeps the length at 0x4000 or more, so the option bytes are always inside the image.
std::size_t CoverLength8051(const FamilyParams& family) {
    return std::max(
        {std::size_t{64} * family.programBlocks, static_cast<std::size_t>(family.byteSumCount),
         static_cast<std::size_t>(family.versionWordAddress) + kVersionBytes, kOptionBlock8051End});
}

// A UserPrompts that keeps the loader's messages for the packaging result.
class CollectingPrompts : public UserPrompts {
public:
    // Joins successive loader messages with one space, so they can become the reason in a single
    // error text.
    void ShowMessage(const std::string&, const std::string& text, PromptIcon) override {
        m_messages += (m_messages.empty() ? "" : " ") + text;
    }
    // Questions are answered No and file dialogs count as cancelled, so loading goes on with no
    // user present.
    bool AskYesNo(const std::string&, const std::string&, PromptIcon) override { return false; }
    std::optional<std::string> OpenFile(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    const std::string& Messages() const { return m_messages; }

private:
    std::string m_messages;
};

struct LoadedFirmware {
    // Used as the lower bound of the image length in WritePackage.
    std::size_t extent = 0;  // bytes the file supplied, from offset 0
    Status status = Status::Ok();
};

// Maps each read failure to its own Status kind, refuses a KR8 file whose header names another
// chip, and copies the image into the buffer from offset 0. The extent is the size of the file's
// image.
LoadedFirmware LoadKr8Firmware(const PackageOptions& options, ImageBuffer& image) {
    namespace say = firmware_messages;
    const std::string& path = options.firmwarePath;
    const Kr8File file = ReadKr8File(path);
    switch (file.status) {
        case Kr8Status::kOpenFailed:
        case Kr8Status::kReadFailed:
            return {0, Status::Io(say::CannotRead(path, file.systemError))};
        case Kr8Status::kTooShort:
            return {0, Status::Format(say::Kr8TooShort(path))};
        case Kr8Status::kRead:
            break;
    }
    if (!Kr8HeaderNamesChip(file, options.chipName)) {
        return {0, Status::BadInput(say::Kr8NotForChip(path, options.chipName))};
    }
    std::copy(file.image.begin(), file.image.end(), image.data());
    return {file.image.size(), Status::Ok()};
}

// Chooses the loader from the path's image kind. For HEX, the loader's messages are caught, and a
// load that yields no records reports them; if there were none, the reason comes from
// UnreadableReason. The extent is the end offset the hex reader reports.
LoadedFirmware LoadHexBinFirmware(const PackageOptions& options, ImageBuffer& image,
                                  std::uint8_t fill) {
    namespace say = firmware_messages;
    const std::string& path = options.firmwarePath;
    switch (ImageKindOfPath(path)) {
        case kImageKindHex: {
            CollectingPrompts prompts;
            const HexLoadResult hex = ReadHexFile(path, image, fill, prompts);
            if (hex.count == 0) {
                const std::string why = prompts.Messages();
                return {0, Status::Format(say::HexNotLoaded(
                               path, why.empty() ? UnreadableReason(path) : why))};
            }
            return {hex.endOffset, Status::Ok()};
        }
        case kImageKindBin: {
            const BinLoadResult bin = LoadBinFile(path, image, fill);
            switch (bin.status) {
                case BinStatus::kLoaded:
                    // A BIN file that loads but has no bytes is refused, so the extent is never 0
                    // for BIN.
                    if (bin.length == 0) {
                        return {0, Status::Format(say::BinEmpty(path))};
                    }
                    return {bin.length, Status::Ok()};
                case BinStatus::kTooLarge:
                    return {0, Status::Format(say::BinTooLarge(path, options.chipName, bin.length,
                                                               kImageSize))};
                case BinStatus::kOpenFailed:
                case BinStatus::kReadFailed:
                    // Open and read failures leave the switch and get the file-level reason below.
                    break;
            }
            return {0, Status::Io(say::CannotRead(path, UnreadableReason(path)))};
        }
        case kImageKindNone:
            break;
    }
    // Reached for a path whose kind is neither HEX nor BIN.
    return {0, Status::BadInput(say::NeitherHexNorBin(path))};
}

// The match is exact and case-sensitive against the chip-name table.
bool IsKnownChipName(const std::string& name) {
    return std::any_of(std::begin(g_chipNames), std::end(g_chipNames),
                       [&name](const ChipNameEntry& entry) { return name == entry.name; });
}

std::string ChipNameList() {
    std::string list;
    for (const ChipNameEntry& entry : g_chipNames) {
        list += (list.empty() ? "" : ", ") + std::string(entry.name);
    }
    return list;
}

// Each char is passed as unsigned char because the ctype tests take non-negative values. Empty
// text passes, so callers check the length first.
bool AllOf(const std::string& text, int (*test)(int)) {
    return std::all_of(text.begin(), text.end(),
                       [test](char c) { return test(static_cast<unsigned char>(c)) != 0; });
}

std::string UpperCase(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// Checks the texts and numbers of the options.
Status CheckOptions(const PackageOptions& options) {
    // Must pass before WritePackage looks up the chip row by this name.
    if (!IsKnownChipName(options.chipName)) {
        return Status::BadInput("Unknown chip name \"" + options.chipName +
                                "\". Use one of: " + ChipNameList() + ".");
    }
    // "1234567a" and "123456789" are both refused; only 8 characters that are all digits pass.
    if (options.password.size() != 8 || !AllOf(options.password, ::isdigit)) {
        return Status::BadInput("The ISP password \"" + options.password +
                                "\" must be exactly 8 decimal digits.");
    }
    // VID and PID share one loop through pointers to their strings. Lower-case hex passes here and
    // is upper-cased when written.
    for (const auto& [label, value] :
         {std::pair{"VID", &options.vid}, std::pair{"PID", &options.pid}}) {
        if (value->size() != 4 || !AllOf(*value, ::isxdigit)) {
            return Status::BadInput(std::string("The ") + label + " \"" + *value +
                                    "\" must be exactly 4 hexadecimal digits, such as 2E7B.");
        }
    }
    if (options.codeSecurity < 0 || options.codeSecurity > 3) {
        return Status::BadInput("The code-security level " + std::to_string(options.codeSecurity) +
                                " must be 0, 1, 2 or 3.");
    }
    // Checked last, so a bad chip name or password is reported before missing paths.
    if (options.executablePath.empty() || options.firmwarePath.empty() || options.outPath.empty()) {
        return Status::BadInput("The program, the firmware and the output file must all be given.");
    }
    return Status::Ok();
}

// UTF-16LE bytes with no terminating zero unit.
std::vector<std::uint8_t> Text(const std::string& text) {
    return EncodeUtf16Le(text);
}

// Only the status is set; summary, length and checksum stay empty or zero.
PackageResult Refuse(Status status) {
    PackageResult result;
    result.status = std::move(status);
    return result;
}

}  // namespace

// Returns 0 for a family type it does not know, which leaves the image length to the firmware
// extent alone.
std::size_t FlowCoverLength(int chipRow) {
    const TargetChip& chip = g_targetChips[chipRow];
    switch (chip.familyType) {
        case kFamily8Bit: {
            // A device of variant 1 selects the record after the base one; only these rows have a
            // flow for it.
            const bool variantOne =
                std::find(std::begin(kRowsWithVariantOne), std::end(kRowsWithVariantOne),
                          chipRow) != std::end(kRowsWithVariantOne);
            std::size_t length = CoverLength8Bit(g_familyParams[chip.baseFamily], chip.reportSize);
            // These rows can select the record after the base one, so the longer cover of the two
            // records is kept.
            if (variantOne) {
                length = std::max(
                    length, CoverLength8Bit(g_familyParams[chip.baseFamily + 1], chip.reportSize));
            }
            return length;
        }
        case kFamily32Bit:
            return CoverLength32Bit(g_familyParams[chip.baseFamily]);
        case kFamily8051:
            return CoverLength8051(g_familyParams[chip.baseFamily]);
        default:
            return 0;
    }
}

// The year is counted from 1900 and the month from 0 in std::tm, hence the two corrections.
std::string BuildTimeText(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    LocalTimeParts(seconds, local);
    char text[64];
    std::snprintf(text, sizeof text, "Build time:%04d/%02d/%02d %02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
    return text;
}

// Adds little-endian 16-bit words and keeps the sum to 16 bits after each step. Example: bytes 01
// 02 03 give 0x0201 + 0x0003 = 0x0204, text "0204"; a sum of 0xFFFF plus 0x0002 wraps to 0x0001.
std::string ImageChecksumText(const std::uint8_t* bytes, std::size_t length) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < length; i += 2) {
        const unsigned high = i + 1 < length ? bytes[i + 1] : 0u;
        sum = (sum + (bytes[i] | high << 8)) & 0xFFFFu;
    }
    char text[8];
    std::snprintf(text, sizeof text, "%04X", sum);
    return text;
}

PackageResult WritePackage(const PackageOptions& options) {
    if (Status problem = CheckOptions(options); !problem) {
        return Refuse(std::move(problem));
    }
    const int row = FindChipRow(options.chipName.c_str());
    const std::int32_t familyType = g_targetChips[row].familyType;
    ImageBuffer image;
    // Filling before loading means that any byte the file does not supply, inside the covered
    // length, holds the row's fill value.
    image.Fill(FillValueForRow(row));
    // Only 8-bit families read KR8. The others get the same fill value, so the HEX and BIN loaders
    // can fill their own gaps.
    const LoadedFirmware firmware = familyType == kFamily8Bit
                                        ? LoadKr8Firmware(options, image)
                                        : LoadHexBinFirmware(options, image, FillValueForRow(row));
    if (!firmware.status) {
        return Refuse(firmware.status);
    }
    // Example: a cover of 1008 with a firmware extent of 600 gives 1008 bytes, the last 408 of
    // them fill.
    const std::size_t length = std::max(FlowCoverLength(row), firmware.extent);
    const std::size_t limit = PackageImageLimit(familyType);
    if (length > limit) {
        return Refuse(Status::Format("The image of " + options.firmwarePath + " is too large for " +
                                     options.chipName + ": " + std::to_string(length) +
                                     " bytes, at most " + std::to_string(limit) +
                                     " for its family."));
    }
    std::map<std::uint32_t, std::vector<std::uint8_t>> resources;
    // The settings resource is added only when a path is given. A bad archive stops packaging
    // before anything is written.
    if (!options.settingsPath.empty()) {
        SettingsArchive settings = LoadSettingsForPackage(options.settingsPath);
        if (!settings.status) {
            return Refuse(settings.status);
        }
        resources[kResourceSettings] = std::move(settings.bytes);
    }
    PackageResult result;
    result.imageLength = length;
    result.checksum = ImageChecksumText(image.data(), length);
    const std::string buildTime =
        BuildTimeText(options.buildTime.value_or(std::chrono::system_clock::now()));
    resources[kResourceImage].assign(image.data(), image.data() + length);
    resources[kResourcePassword] = Text(options.password);
    resources[kResourceVid] = Text(UpperCase(options.vid));
    resources[kResourcePid] = Text(UpperCase(options.pid));
    resources[kResourceChipName] = Text(options.chipName);
    // A single byte; CheckOptions has limited it to 0 through 3.
    resources[kResourceCodeSecurity] = {static_cast<std::uint8_t>(options.codeSecurity)};
    resources[kResourceBuildTime] = Text(buildTime);
    resources[kResourceChecksum] = Text(result.checksum);
    // On a write failure only the status is returned; the filled-in length and checksum are
    // dropped.
    if (Status written =
            WriteExecutableWithResources(options.executablePath, options.outPath, resources);
        !written) {
        return Refuse(std::move(written));
    }
    result.summary = "Wrote " + options.outPath + ": " + options.chipName + ", image " +
                     std::to_string(length) + " bytes, checksum " + result.checksum + ", " +
                     buildTime + ".";
    return result;
}

}  // namespace dorvel
