#pragma once

#include <string>
#include <utility>

namespace dorvel {

// Outcome of a file or configuration operation: success, or the message the user is to see.
class ConfigResult {
public:
    static ConfigResult Ok() { return ConfigResult(); }
    static ConfigResult Fail(std::string message) { return ConfigResult(std::move(message)); }

    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    const std::string& message() const { return m_message; }

private:
    ConfigResult() = default;
    explicit ConfigResult(std::string message) : m_ok(false), m_message(std::move(message)) {}

    bool m_ok = true;
    std::string m_message;
};

}  // namespace dorvel
