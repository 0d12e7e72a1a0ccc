#include "workflow/session_log_file.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/clock_time.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace dorvel {
namespace {

// "2026-12-13T16:09:41.123 ": the local time to the millisecond, as the line's prefix.
std::string StampNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm parts{};
    if (!LocalTimeParts(seconds, parts)) {
        return "? ";
    }
    char stamp[80];  // room for any int the parts may hold
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03d ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(millis));
    return stamp;
}

}  // namespace

SessionLogFile::SessionLogFile(const std::string& folder) {
    const std::string dir = folder.empty() ? DefaultFolder() : folder;
    std::error_code ignored;  // a missing folder shows as a log that cannot be written
    std::filesystem::create_directories(NativePath(dir), ignored);
    std::filesystem::permissions(NativePath(dir), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ignored);
    m_path = dir + "/dorvel-isp.log";
}

std::string SessionLogFile::DefaultFolder() {
    return UserStateFolder() + "/dorvel-isp";
}

void SessionLogFile::RotateIfLarge() {
    std::error_code error;
    const auto size = std::filesystem::file_size(NativePath(m_path), error);
    if (error || static_cast<int64_t>(size) < kRotateBytes) {
        return;
    }
    const auto numbered = [this](int i) { return NativePath(m_path + "." + std::to_string(i)); };
    std::filesystem::remove(numbered(kKeptFiles), error);
    for (int i = kKeptFiles - 1; i >= 1; --i) {
        std::filesystem::rename(numbered(i), numbered(i + 1), error);
    }
    std::filesystem::rename(NativePath(m_path), numbered(1), error);
}

void SessionLogFile::Write(const std::string& line) {
    RotateIfLarge();
    // A link or a FIFO planted where the log goes is never followed or filled.
    std::string refusal;
    std::FILE* file = OpenAppendFile(m_path, refusal);
    if (file == nullptr) {
        return;  // a log that cannot be written must not stop programming
    }
    const std::string stamped = StampNow() + line + "\n";
    std::fwrite(stamped.data(), 1, stamped.size(), file);
    std::fclose(file);
}

}  // namespace dorvel
