#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "config/config_result.h"
#include "rolling/rolling_code.h"

namespace dorvel {

// The serials of units programmed by one run from the companion INI's "Count", one or many at
// once. A value is written to the file as taken before its unit gets it, so a run killed at any
// moment never hands it out again. A value of a unit that failed goes back and is the next one
// taken; at the end the counter moves back over the values at its top that went back, so a run
// whose last unit fails leaves the file as the one-unit rule (advance after a success) does.
class IniSerialPool {
public:
    IniSerialPool(std::string iniPath, int32_t chipRow, size_t imageSize);

    // False with the reason (the definition cannot be used, the file cannot be written): the unit
    // must then not be programmed. `hasValue` is false for a definition without a field.
    ConfigResult Take(uint64_t& value, bool& hasValue);
    // After the unit's result: a value that was not used goes back.
    void Finish(uint64_t value, bool used);
    // After the last unit. The values that went back and were not taken again stay unused (the
    // counter had moved on past them for a unit that passed); they are returned, lowest first.
    ConfigResult Close(std::vector<uint64_t>& unused);

    // The value as "Count" holds it, and written into an image.
    std::string Text(uint64_t value) const;
    void Write(uint64_t value, std::span<uint8_t> image) const;

private:
    bool FitsField(uint64_t value) const;

    std::mutex m_mutex;
    std::string m_iniPath;
    int32_t m_chipRow;
    size_t m_imageSize;
    bool m_read = false;
    RollingCounter m_counter;    // count: the next value never taken
    uint64_t m_first = 0;        // the count when the run began
    std::set<uint64_t> m_given;  // values that went back, to be taken first
};

}  // namespace dorvel
