#include "store_fixture.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace dorvel::test {

TempFolder::TempFolder() {
    char folder[] = "/tmp/dorvel-records-XXXXXX";
    if (mkdtemp(folder) != nullptr) {
        m_path = folder;
    }
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

UnitRecord SampleRecord(int n) {
    UnitRecord record;
    const std::string index = std::to_string(n);
    record.key = "station-" + index + "/key";
    record.timeUtc = "2026-03-0" + index + "T08:00:00.000Z";
    record.station = "station-" + index;
    record.port = "1-2." + index + ":1.0";
    record.chip = "KR32M3x";
    record.firmware = "fw" + index + ".hex";
    record.firmwareSha256 = std::string(64, static_cast<char>('a' + n));
    record.wordSum = static_cast<uint16_t>(0xBEE0 + n);
    record.bootLoaderVersion = "01.02.03.0" + index;
    record.serial = "0000100" + index;
    record.result = n % 2 == 0 ? kResultFailed : kResultPassed;
    record.failingLine = n % 2 == 0 ? "Program Failed!!, \"quoted\"" : "";
    record.durationSeconds = 1.25 * n;
    return record;
}

std::string InChild(bool unprivileged, const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) {
        return "pipe failed";
    }
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(3);
        }
        const std::string text = body();
        const ssize_t written = write(fds[1], text.data(), text.size());
        _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 4);
    }
    close(fds[1]);
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(got));
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "child failed with status " + std::to_string(status) + ": " + text;
    }
    return text;
}

}  // namespace dorvel::test
