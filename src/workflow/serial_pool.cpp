#include "workflow/serial_pool.h"

#include "config/ini_file.h"

namespace dorvel {

IniSerialPool::IniSerialPool(std::string iniPath, int32_t chipRow, size_t imageSize)
    : m_iniPath(std::move(iniPath)), m_chipRow(chipRow), m_imageSize(imageSize) {}

ConfigResult IniSerialPool::Take(uint64_t& value, bool& hasValue) {
    std::lock_guard lock(m_mutex);
    if (!m_read) {
        const ConfigResult read = ReadRollingCounter(m_iniPath, m_chipRow, m_imageSize, m_counter);
        if (!read) {
            return read;
        }
        m_read = true;
        m_first = m_counter.count;
    }
    hasValue = m_counter.field.length > 0;
    if (!hasValue) {
        return ConfigResult::Ok();
    }
    if (!m_given.empty()) {
        value = *m_given.begin();
        m_given.erase(m_given.begin());
        return ConfigResult::Ok();
    }
    if (!FitsField(m_counter.count)) {
        return ConfigResult::Fail("the rolling counter " + Text(m_counter.count) +
                                  " has run past the " + std::to_string(m_counter.field.digits) +
                                  " digits of its field");
    }
    const ConfigResult written =
        WriteRollingCount(m_iniPath, m_counter.field, m_counter.count + m_counter.step);
    if (!written) {
        return written;
    }
    value = m_counter.count;
    m_counter.count += m_counter.step;
    return ConfigResult::Ok();
}

void IniSerialPool::Finish(uint64_t value, bool used) {
    std::lock_guard lock(m_mutex);
    if (!used) {
        m_given.insert(value);
    }
}

ConfigResult IniSerialPool::Close(std::vector<uint64_t>& unused) {
    std::lock_guard lock(m_mutex);
    unused.clear();
    if (!m_read || m_counter.field.length == 0) {
        return ConfigResult::Ok();
    }
    const uint64_t before = m_counter.count;
    while (m_counter.step > 0 && m_given.erase(m_counter.count - m_counter.step) > 0) {
        m_counter.count -= m_counter.step;
    }
    unused.assign(m_given.begin(), m_given.end());
    if (m_counter.count == before) {
        return ConfigResult::Ok();
    }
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

void IniSerialPool::Write(uint64_t value, std::span<uint8_t> image) const {
    WriteRollingValue(m_counter.field, value, image);
}

}  // namespace dorvel
