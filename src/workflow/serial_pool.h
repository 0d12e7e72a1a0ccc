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

// A value reserved for one unit.
struct SerialTicket {
    bool has = false;  // false: the definition writes no serial (or none was reserved)
    uint64_t value = 0;
    std::string text;  // as "Count" holds it and the records show it
};

// The companion INI's "Count" for the units of one run, one or many at once. A value is written to
// the file as taken before its unit gets it, so a run killed at any moment never hands it out
// again. A value whose unit certainly does not hold it goes back and is the next one taken; at the
// end the counter moves back over the values at its top that went back, so a run whose last unit
// failed early leaves the file as advancing after each success would have.
//
// While a records database hands out the values, "Count" is still moved past every value the
// database gives (RaiseTo): it is this station's high-water mark, so that a new or lost database,
// or a run without one, never starts below a value this station has given.
class IniSerialPool {
public:
    IniSerialPool(std::string iniPath, int32_t chipRow, size_t imageSize);

    // Reserves the next value. Fails with the reason (the definition cannot be used, the file
    // cannot be written, the field's digits are used up): the unit must then not be programmed.
    // A definition without a field gives a ticket without a value.
    ConfigResult Take(SerialTicket& ticket);
    // Moves "Count" up to `value` + "Step" when it is lower. Fails when the file cannot be written:
    // the value must then not be given to a unit.
    ConfigResult RaiseTo(uint64_t value);
    // After the unit's result: a value the unit certainly does not hold goes back.
    void Settle(const SerialTicket& ticket, bool spent);
    // After the last unit. The values that went back and were not taken again stay unused (the
    // counter had moved on past them for a unit that passed); they are returned, lowest first.
    ConfigResult Close(std::vector<std::string>& unused);

    // Writes a ticket's value into the field of an image.
    void Write(const SerialTicket& ticket, std::span<uint8_t> image) const;
    // Where the value goes in the image (read at the first Take or RaiseTo).
    RollingField Field() const;

private:
    ConfigResult ReadOnce();
    bool FitsField(uint64_t value) const;
    std::string Text(uint64_t value) const;

    mutable std::mutex m_mutex;
    std::string m_iniPath;
    int32_t m_chipRow;
    size_t m_imageSize;
    bool m_read = false;
    RollingCounter m_counter;    // count: the next value never taken
    uint64_t m_first = 0;        // the count when the run began
    std::set<uint64_t> m_given;  // values that went back, to be taken first
};

}  // namespace dorvel
