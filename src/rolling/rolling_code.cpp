/*
 * Reads the "Rolling Code" section of an image's companion INI, places it as a byte field in the
 * image by the chip's family, checks it when an image loads, writes "Count" into the image at
 * Start and writes "Count" + "Step" back after a good run. Each entry point reads the INI again
 * and keeps no state, so a definition edited between load and Start is caught again by
 * InjectRollingCode. RollingFieldFor makes the one placement that every other function uses.
 */
#include "rolling/rolling_code.h"

#include <cinttypes>
#include <cstdio>
#include <optional>

#include "config/config_texts.h"
#include "config/ini_file.h"
#include "config/number_parse.h"
#include "image/image_buffer.h"
#include "isp/chip_table.h"
#include "platform/file.h"

namespace dorvel {
namespace {

constexpr int64_t kLongestField = 8;  // bytes of the 64-bit value

bool FileExists(const std::string& path) {
    return KindOf(path, true) != FileKind::kMissing;
}

// The field lies inside the image and holds at most the 64-bit value.
bool FieldUsable(const RollingField& field, size_t imageSize) {
    // The signs are tested before the sum, so a negative offset cannot pass by making the sum
    // small; offsets are at most twice a 32-bit value, so the sum cannot overflow.
    return field.length >= 0 && field.length <= kLongestField && field.offset >= 0 &&
           field.offset + field.length <= static_cast<int64_t>(imageSize);
}

bool FieldBlank(const RollingField& field, std::span<const uint8_t> image) {
    // No bounds test here: callers must pass FieldUsable first. A field of length 0 counts as
    // blank.
    for (int64_t i = 0; i < field.length; ++i) {
        if (image[static_cast<size_t>(field.offset + i)] != field.blank) {
            return false;
        }
    }
    return true;
}

bool ValueTextUsable(const std::string& text, const RollingField& field) {
    // W is 0 without a field or with a field of length 0, so Count and Step must then be empty;
    // with a field, W = 4 refuses "12345".
    if (static_cast<int64_t>(text.size()) > field.digits) {
        return false;
    }
    if (!field.present || field.length == 0) {
        return true;
    }
    return ParseHexDigits(text).has_value();
}

ConfigResult FormatProblem() {
    return ConfigResult::Format(kRollingFormatText);
}

}  // namespace

RollingDefinition ReadRollingDefinition(const std::string& iniPath) {
    const IniFile ini = IniFile::Load(iniPath);
    RollingDefinition definition;
    definition.address = ini.GetInt(kRollingSection, "Address");
    definition.wordLength = ini.GetInt(kRollingSection, "Word_Length");
    definition.byteLength = ini.GetInt(kRollingSection, "Byte_Length");
    definition.count = ini.GetString(kRollingSection, "Count");
    definition.step = ini.GetString(kRollingSection, "Step");
    return definition;
}

RollingField RollingFieldFor(const RollingDefinition& definition, int32_t chipIndex) {
    RollingField field;
    if (chipIndex < 0 || chipIndex >= kTargetChipCount) {
        return field;
    }
    const int64_t address = definition.address;
    // Families: 8-bit takes word addresses and 2-byte words, so Address 0x100 with Word_Length 2
    // gives offset 0x200, length 4, W 8 and blank 0x00; 32-bit takes a byte address and 4-byte
    // words; 8051 takes bytes and blank 0xFF. Widening to 64 bits before multiplying keeps large
    // INI values from overflowing.
    switch (g_targetChips[chipIndex].familyType) {
        case kFamily8Bit:
            field = {true, 2 * address, 2 * int64_t{definition.wordLength}, 0, 0x00};
            break;
        case kFamily32Bit:
            field = {true, address, 4 * int64_t{definition.wordLength}, 0,
                     FillValueForRow(chipIndex)};
            break;
        case kFamily8051:
            field = {true, address, definition.byteLength, 0, 0xFF};
            break;
        default:
            return field;
    }
    field.digits = 2 * field.length;
    return field;
}

bool CheckRollingDefinition(const std::string& iniPath, int32_t chipIndex,
                            std::span<const uint8_t> image, UserPrompts& prompts) {
    // A missing INI gives false with no message.
    if (!FileExists(iniPath)) {
        return false;
    }
    const RollingDefinition definition = ReadRollingDefinition(iniPath);
    const RollingField field = RollingFieldFor(definition, chipIndex);
    // && stops at the first failure, so FieldBlank never runs on a field outside the image.
    const bool usable = (!field.present || FieldUsable(field, image.size())) &&
                        (!field.present || FieldBlank(field, image)) &&
                        ValueTextUsable(definition.count, field) &&
                        ValueTextUsable(definition.step, field);
    if (!usable) {
        prompts.ShowMessage(kApplicationCaption, kRollingFormatText, PromptIcon::kNone);
    }
    return usable;
}

bool CheckRollingDefinition(const ImageLoadState& state, UserPrompts& prompts) {
    return CheckRollingDefinition(state.iniPath, state.chipIndex, state.image.bytes(), prompts);
}

ConfigResult ReadRollingCounter(const std::string& iniPath, int32_t chipIndex, size_t imageSize,
                                RollingCounter& counter) {
    const RollingDefinition definition = ReadRollingDefinition(iniPath);
    // Cleared first, so a return with no field or with a format problem leaves count and step at
    // 0.
    counter = {};
    counter.field = RollingFieldFor(definition, chipIndex);
    if (!counter.field.present || counter.field.length == 0) {
        // A missing field is given length 0, so callers need only test the length.
        counter.field.length = 0;
        return ConfigResult::Ok();
    }
    const auto count = ParseHexDigits(definition.count);
    const auto step = ParseHexDigits(definition.step);
    if (!FieldUsable(counter.field, imageSize) || !count || !step) {
        return FormatProblem();
    }
    counter.count = *count;
    counter.step = *step;
    counter.countText = definition.count;
    return ConfigResult::Ok();
}

std::string RollingCountText(uint64_t value, int64_t digits) {
    char text[32];
    // "%0*" pads to the width passed: 0x1a with 8 digits gives "0000001a"; 32 bytes hold all 16
    // digits of a 64-bit value.
    std::snprintf(text, sizeof text, "%0*" PRIx64, static_cast<int>(digits), value);
    return text;
}

ConfigResult WriteRollingCount(const std::string& iniPath, const RollingField& field,
                               uint64_t value, const BeforeRenameHook& beforeRename) {
    return WriteIniString(iniPath, kRollingSection, "Count", RollingCountText(value, field.digits),
                          beforeRename);
}

void WriteRollingValue(const RollingField& field, uint64_t value, std::span<uint8_t> image) {
    for (int64_t i = 0; i < field.length; ++i) {
        // Least significant byte first: 0x1234 in 4 bytes is 34 12 00 00. Callers check the field
        // first, so i stays below 8 and the shift below 64.
        image[static_cast<size_t>(field.offset + i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

ConfigResult InjectRollingCode(const std::string& iniPath, int32_t chipIndex,
                               std::span<uint8_t> image) {
    const RollingDefinition definition = ReadRollingDefinition(iniPath);
    // The field is placed again from a fresh read, not taken from the load's check.
    const RollingField field = RollingFieldFor(definition, chipIndex);
    if (!field.present || field.length == 0) {
        return ConfigResult::Ok();
    }
    const auto value = ParseHexDigits(definition.count);
    if (!FieldUsable(field, image.size()) || !value) {
        return FormatProblem();
    }
    WriteRollingValue(field, *value, image);
    return ConfigResult::Ok();
}

ConfigResult AdvanceRollingValue(const std::string& iniPath, const std::string& chipName,
                                 const BeforeRenameHook& beforeRename) {
    const int32_t chipIndex = FindChipRow(chipName.c_str());
    const RollingDefinition definition = ReadRollingDefinition(iniPath);
    // A chip row outside the table gives no field, so "Count" is left as it is.
    const RollingField field = RollingFieldFor(definition, chipIndex);
    if (!field.present || field.length == 0) {
        return ConfigResult::Ok();  // no field: "Count" stays as it is
    }
    const auto count = ParseHexDigits(definition.count);
    const auto step = ParseHexDigits(definition.step);
    // No image is at hand, so only the length is checked here, not the offset.
    if (field.length < 0 || field.length > kLongestField || !count || !step) {
        return FormatProblem();
    }
    // The sum is unsigned and wraps modulo 2^64 if it overflows.
    return WriteRollingCount(iniPath, field, *count + *step, beforeRename);
}

}  // namespace dorvel
