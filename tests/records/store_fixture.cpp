#include "store_fixture.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>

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

namespace {

bool DecimalPointIsComma() {
    return std::string(std::localeconv()->decimal_point) == ",";
}

}  // namespace

DecimalCommaLocale::DecimalCommaLocale() {
    m_before = std::setlocale(LC_NUMERIC, nullptr);
    if (const char* locpath = std::getenv("LOCPATH")) {
        m_hadLocpath = true;
        m_locpathBefore = locpath;
    }
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr && DecimalPointIsComma()) {
            m_active = true;
            return;
        }
    }
    // Only the numbers matter: a locale of one category, in the test's own folder.
    std::ofstream(m_folder.Path("comma.def")) << "LC_NUMERIC\n"
                                                 "decimal_point \",\"\n"
                                                 "thousands_sep \".\"\n"
                                                 "grouping 3;3\n"
                                                 "END LC_NUMERIC\n";
    const std::string make = "localedef -c -i '" + m_folder.Path("comma.def") +
                             "' -f ANSI_X3.4-1968 '" + m_folder.Path("xx_XX") + "' >/dev/null 2>&1";
    // localedef warns about the categories left out, with exit status 1.
    const int status = std::system(make.c_str());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        std::setlocale(LC_NUMERIC, m_before.c_str());
        return;
    }
    setenv("LOCPATH", m_folder.Path().c_str(), 1);
    m_active = std::setlocale(LC_NUMERIC, "xx_XX") != nullptr && DecimalPointIsComma();
    if (!m_active) {
        std::setlocale(LC_NUMERIC, m_before.c_str());
    }
}

DecimalCommaLocale::~DecimalCommaLocale() {
    std::setlocale(LC_NUMERIC, m_before.c_str());
    if (m_hadLocpath) {
        setenv("LOCPATH", m_locpathBefore.c_str(), 1);
    } else {
        unsetenv("LOCPATH");
    }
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
