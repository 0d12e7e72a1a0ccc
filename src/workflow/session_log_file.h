#pragma once

#include <cstdint>
#include <string>

namespace dorvel {

// The desktop windows' per-user session log: every log line of a session with a local time
// stamp, so that a failure can be explained afterwards. One file, rotated when it grows past a
// limit; a log that cannot be written never stops programming.
class SessionLogFile {
public:
    static constexpr int64_t kRotateBytes = 1 << 20;
    static constexpr int kKeptFiles = 3;  // dorvel-isp.log.1 to .3 besides the current one

    // FOLDER empty: DefaultFolder(). The folder is made, readable by its owner alone.
    explicit SessionLogFile(const std::string& folder);
    static std::string DefaultFolder();
    void Write(const std::string& line);
    const std::string& Path() const { return m_path; }

private:
    void RotateIfLarge();

    std::string m_path;
};

}  // namespace dorvel
