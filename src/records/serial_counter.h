#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace dorvel {

// A line's serial counter, kept in the records database: keyed by the rolling definition (the
// firmware's title, the field's address and width) and seeded from the INI's "Count" the first
// time any station uses it.
struct SerialCounter {
    std::string title;    // the firmware file's name without folder and extension
    int64_t address = 0;  // as the INI gives it
    int64_t width = 0;    // bytes of the field
    int64_t digits = 0;   // hexadecimal digits of a value
    int64_t offset = 0;   // of the field in the image
    uint64_t seed = 0;    // the INI's "Count"
    uint64_t step = 0;    // the INI's "Step"
};

// The counter of a firmware's rolling definition, for the chip row. False with the reason when
// the definition has no field to write into or cannot be read.
bool SerialCounterFor(const std::string& firmwarePath, const std::string& iniPath, int32_t chipRow,
                      SerialCounter& counter, std::string& error);

// The counter's key as a record keeps it, "<address>/<width>/<title>", and back (false when the
// text is no such key).
std::string CounterKeyOf(const SerialCounter& counter);
bool ParseCounterKey(const std::string& key, SerialCounter& counter);

// A value as the counter keeps and the records show it: `digits` lower-case hexadecimal digits.
std::string SerialText(uint64_t value, int64_t digits);
std::optional<uint64_t> ParseSerial(const std::string& text);

// The value after `value`, or none when it no longer fits the field's digits.
std::optional<uint64_t> NextSerial(const SerialCounter& counter, uint64_t value);

// Writes a value into the field of the image, lowest byte first.
void WriteSerial(const SerialCounter& counter, uint64_t value, std::span<uint8_t> image);

}  // namespace dorvel
