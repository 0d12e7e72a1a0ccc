/*
 * Turns a firmware's rolling definition into a SerialCounter and handles the counter's values: the
 * text key a record keeps, hexadecimal parsing and printing, the next value within the field's
 * digits, and the lowest-byte-first write into the image. SerialCounterFor fills every field.
 * ParseCounterKey fills only address, width and title, which are all that the database's key
 * needs.
 */
#include "records/serial_counter.h"

#include <cstdio>
#include <cstdlib>

#include "rolling/rolling_code.h"

namespace dorvel {

bool SerialCounterFor(const std::string& firmwarePath, const std::string& iniPath, int32_t chipRow,
                      SerialCounter& counter, std::string& error) {
    const RollingDefinition definition = ReadRollingDefinition(iniPath);
    const RollingField field = RollingFieldFor(definition, chipRow);
    const auto seed = ParseSerial(definition.count);
    const auto step = ParseSerial(definition.step);
    // Width is capped at 8 bytes because WriteSerial shifts a 64-bit value by 8 bits per byte.
    if (!field.present || field.length <= 0 || field.length > 8 || !seed || !step) {
        error = iniPath + " holds no rolling field with a usable \"Count\" and \"Step\".";
        return false;
    }
    if (*step == 0) {
        error = iniPath + ": \"Step\" is 0, which would give every unit the same serial.";
        return false;
    }
    // Only '/' splits off the folder, and a dot at the very start is kept. So "fw/main.hex" gives
    // "main", while "fw/.hex" stays ".hex".
    std::string title = firmwarePath.substr(firmwarePath.find_last_of('/') + 1);
    if (const size_t dot = title.find_last_of('.'); dot != std::string::npos && dot > 0) {
        title.resize(dot);
    }
    counter.title = title;
    counter.address = definition.address;
    counter.width = field.length;
    counter.digits = field.digits;
    counter.offset = field.offset;
    counter.seed = *seed;
    counter.step = *step;
    return true;
}

std::string CounterKeyOf(const SerialCounter& counter) {
    return std::to_string(counter.address) + "/" + std::to_string(counter.width) + "/" +
           counter.title;
}

// Example: "4096/3/main" gives address 4096, width 3 and title "main". The title is everything
// after the second slash, so it may hold slashes itself. The other fields of `counter` are left as
// they were.
bool ParseCounterKey(const std::string& key, SerialCounter& counter) {
    const size_t first = key.find('/');
    const size_t second = first == std::string::npos ? first : key.find('/', first + 1);
    if (second == std::string::npos) {
        return false;
    }
    char* end = nullptr;
    counter.address = std::strtoll(key.c_str(), &end, 10);
    if (end != key.c_str() + first) {
        return false;
    }
    counter.width = std::strtoll(key.c_str() + first + 1, &end, 10);
    if (end != key.c_str() + second) {
        return false;
    }
    counter.title = key.substr(second + 1);
    return true;
}

std::string SerialText(uint64_t value, int64_t digits) {
    return RollingCountText(value, digits);
}

std::optional<uint64_t> ParseSerial(const std::string& text) {
    // At most 16 digits, so value * 16 below never overflows 64 bits.
    if (text.empty() || text.size() > 16) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<uint64_t>(digit);
    }
    return value;
}

std::optional<uint64_t> NextSerial(const SerialCounter& counter, uint64_t value) {
    // Example: digits 4 gives largest 0xFFFF. With value 0xFFFE and step 2, 2 > 0xFFFF - 0xFFFE,
    // so there is none. Writing the test as a subtraction checks the sum without overflowing it.
    const uint64_t largest =
        counter.digits >= 16 ? UINT64_MAX : (uint64_t{1} << (4 * counter.digits)) - 1;
    if (value > largest || counter.step > largest - value) {
        return std::nullopt;
    }
    return value + counter.step;
}

void WriteSerial(const SerialCounter& counter, uint64_t value, std::span<uint8_t> image) {
    // Example: width 3 and value 0x123456 write 0x56, 0x34 and 0x12 at offset, offset+1 and
    // offset+2. Bytes that fall past the image's end are skipped.
    for (int64_t i = 0; i < counter.width; ++i) {
        const size_t at = static_cast<size_t>(counter.offset + i);
        if (at < image.size()) {
            image[at] = static_cast<uint8_t>(value >> (8 * i));
        }
    }
}

}  // namespace dorvel
