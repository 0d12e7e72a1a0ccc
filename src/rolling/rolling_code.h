#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "config/atomic_file.h"
#include "config/config_result.h"
#include "image/image_load_host.h"
#include "image/user_prompts.h"

namespace dorvel {

inline constexpr const char* kRollingSection = "Rolling Code";
inline constexpr const char* kRollingFormatText =
    "The format of Rolling Code (.INI) has some question !!!";

// Section "Rolling Code" of the image's companion INI file, as written.
struct RollingDefinition {
    int32_t address = 0;     // program-word address (8-bit family) or byte address
    int32_t wordLength = 0;  // 2-byte words (8-bit family) or 4-byte words (32-bit family)
    int32_t byteLength = 0;  // bytes (8051-type family)
    std::string count;       // hexadecimal digits: the value the next unit receives
    std::string step;        // hexadecimal digits: added after each successful run
};

// Where the rolling value goes in the image, by the chip's family. No field for a family without
// one; a field with length 0 holds nothing.
struct RollingField {
    bool present = false;
    int64_t offset = 0;  // in the image buffer
    int64_t length = 0;  // N bytes, the value's lowest bytes, least significant first
    int64_t digits = 0;  // W: the most hexadecimal digits "Count" and "Step" may have
    uint8_t blank = 0;   // what every field byte holds in a freshly loaded image
};

RollingDefinition ReadRollingDefinition(const std::string& iniPath);

RollingField RollingFieldFor(const RollingDefinition& definition, int32_t chipIndex);

// The check made by every image load: true when the rolling code may be enabled. A missing INI
// file gives false silently; a definition that cannot be used shows kRollingFormatText: a field
// that is not blank in the image, reaches outside it or is longer than 8 bytes, or (for a field)
// a "Count" or "Step" that is not 1 to W hexadecimal digits; without a field both must be empty.
bool CheckRollingDefinition(const std::string& iniPath, int32_t chipIndex,
                            std::span<const uint8_t> image, UserPrompts& prompts);

// The same check for a load just made (its companion INI path, chip row and image).
bool CheckRollingDefinition(const ImageLoadState& state, UserPrompts& prompts);

// Start's rolling step (when "Enable Rolling Code" is checked): the definition is read again and
// the "Count" value written into the field. A definition that has become unusable since the load
// writes nothing and fails with kRollingFormatText.
ConfigResult InjectRollingCode(const std::string& iniPath, int32_t chipIndex,
                               std::span<uint8_t> image);

// After a successful run: "Count" + "Step", zero-padded to W lower-case digits, written back to
// "Count" atomically. A failed write (or an unusable definition) is returned; the file then keeps
// its previous value.
ConfigResult AdvanceRollingValue(const std::string& iniPath, const std::string& chipName,
                                 const BeforeRenameHook& beforeRename = {});

// The counter of a definition for a chip row: its field in the image, "Count" and "Step". A
// definition without a field (or with length 0) gives `field.length == 0` and no values.
struct RollingCounter {
    RollingField field;
    uint64_t count = 0;
    uint64_t step = 0;
    std::string countText;  // "Count" as the file holds it
};
// kRollingFormatText when the field or the values cannot be used for an image of `imageSize`.
ConfigResult ReadRollingCounter(const std::string& iniPath, int32_t chipIndex, size_t imageSize,
                                RollingCounter& counter);
// A counter value as "Count" holds it: `digits` lower-case hexadecimal digits, zero-padded.
std::string RollingCountText(uint64_t value, int64_t digits);
// Writes `value` as the "Count" of the definition, W lower-case digits, atomically.
ConfigResult WriteRollingCount(const std::string& iniPath, const RollingField& field,
                               uint64_t value, const BeforeRenameHook& beforeRename = {});
// Writes `value` into the field of the image, lowest byte first.
void WriteRollingValue(const RollingField& field, uint64_t value, std::span<uint8_t> image);

}  // namespace dorvel
