/*
 * Hands out serial values from the companion INI's rolling counter to the units of one run,
 * possibly from several threads, all under one mutex. The first Take or RaiseTo reads the counter
 * once. Take then prefers a value given back by Settle, and otherwise writes count plus step to
 * the file before handing out count. RaiseTo lifts the stored count past values handed out
 * elsewhere. Close walks the count back over given-back values at its top, never below m_first,
 * the count when the run began, and reports the rest.
 */
#include "workflow/serial_pool.h"

#include "config/ini_file.h"

namespace dorvel {

IniSerialPool::IniSerialPool(std::string iniPath, int32_t chipRow, size_t imageSize)
    : m_iniPath(std::move(iniPath)), m_chipRow(chipRow), m_imageSize(imageSize) {}

ConfigResult IniSerialPool::ReadOnce() {
    if (m_read) {
        return ConfigResult::Ok();
    }
    // Callers already hold m_mutex; a failed read leaves m_read false, so the next Take or RaiseTo
    // tries again.
    const ConfigResult read = ReadRollingCounter(m_iniPath, m_chipRow, m_imageSize, m_counter);
    if (!read) {
        return read;
    }
    m_read = true;
    m_first = m_counter.count;
    return ConfigResult::Ok();
}

ConfigResult IniSerialPool::Take(SerialTicket& ticket) {
    std::lock_guard lock(m_mutex);
    ticket = SerialTicket{};
    if (const ConfigResult read = ReadOnce(); !read) {
        return read;
    }
    // A field of length zero means no serial: the ticket stays has=false and the call still
    // succeeds.
    if (m_counter.field.length == 0) {
        return ConfigResult::Ok();
    }
    uint64_t value = 0;
    // std::set is ordered, so the lowest returned value is reused first; the file is already past
    // it, so nothing is written.
    if (!m_given.empty()) {
        value = *m_given.begin();
        m_given.erase(m_given.begin());
    } else {
        // Each digit holds 4 bits, so 4 digits allow values below 1 << 16 = 65536; 16 or more
        // digits skip the shift, which would otherwise reach 64 bits.
        if (!FitsField(m_counter.count)) {
            return ConfigResult::Fail(
                "the rolling counter " + Text(m_counter.count) + " has run past the " +
                std::to_string(m_counter.field.digits) + " digits of its field");
        }
        // The file moves first. If the write fails, neither the in-memory count nor the ticket
        // changes. Example: count 10, step 1 writes 11 and hands out 10.
        const ConfigResult written =
            WriteRollingCount(m_iniPath, m_counter.field, m_counter.count + m_counter.step);
        if (!written) {
            return written;
        }
        value = m_counter.count;
        m_counter.count += m_counter.step;
    }
    ticket = {true, value, Text(value)};
    return ConfigResult::Ok();
}

ConfigResult IniSerialPool::RaiseTo(uint64_t value) {
    std::lock_guard lock(m_mutex);
    if (const ConfigResult read = ReadOnce(); !read) {
        return read;
    }
    const uint64_t next = value + m_counter.step;
    // next < value catches an overflowing sum. Example: value 20, step 1, count 15 writes 21; with
    // count 25 nothing changes.
    if (m_counter.field.length == 0 || next <= m_counter.count || next < value) {
        return ConfigResult::Ok();
    }
    const ConfigResult written = WriteRollingCount(m_iniPath, m_counter.field, next);
    if (written) {
        m_counter.count = next;
        m_counter.countText = Text(next);
        // Every value below the mark now belongs to the database; none is left to give back here.
        m_given.clear();
        m_first = next;
    }
    return written;
}

void IniSerialPool::Settle(const SerialTicket& ticket, bool spent) {
    std::lock_guard lock(m_mutex);
    if (ticket.has && !spent) {
        m_given.insert(ticket.value);
    }
}

ConfigResult IniSerialPool::Close(std::vector<std::string>& unused) {
    std::lock_guard lock(m_mutex);
    unused.clear();
    if (!m_read || m_counter.field.length == 0) {
        return ConfigResult::Ok();
    }
    const uint64_t before = m_counter.count;
    // Example: first 10, step 1, count 13, given {11,12}: 12 then 11 are erased and count ends at
    // 11. With only {11} given, count stays 13 and "11" is reported. A step of 0 would never move
    // the count, so it stops the loop.
    while (m_counter.step > 0 && m_counter.count > m_first &&
           m_given.erase(m_counter.count - m_counter.step) > 0) {
        m_counter.count -= m_counter.step;
    }
    for (uint64_t value : m_given) {
        unused.push_back(Text(value));
    }
    if (m_counter.count == before) {
        return ConfigResult::Ok();
    }
    // countText holds the counter's text as last read or raised, so the file keeps its original
    // digit form.
    if (m_counter.count == m_first) {
        // Back where the run began: the file gets its own text again, digits as they were.
        return WriteIniString(m_iniPath, kRollingSection, "Count", m_counter.countText);
    }
    return WriteRollingCount(m_iniPath, m_counter.field, m_counter.count);
}

bool IniSerialPool::FitsField(uint64_t value) const {
    const int64_t digits = m_counter.field.digits;
    return digits >= 16 || value < (uint64_t{1} << (4 * digits));
}

std::string IniSerialPool::Text(uint64_t value) const {
    return RollingCountText(value, m_counter.field.digits);
}

RollingField IniSerialPool::Field() const {
    std::lock_guard lock(m_mutex);
    return m_counter.field;
}

void IniSerialPool::Write(const SerialTicket& ticket, std::span<uint8_t> image) const {
    if (ticket.has) {
        WriteRollingValue(m_counter.field, ticket.value, image);
    }
}

}  // namespace dorvel
