#include "records/records_conf.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/file.h"
#include "platform/paths.h"
#include "records/record_store.h"
#include "records/secret_mask.h"

namespace dorvel {
namespace {

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string Resolve(const std::string& value, const std::string& confPath) {
    if (IsPostgresLocation(value) || IsAbsolutePath(value)) {
        return value;
    }
    if (value == "~" || (value.size() > 1 && value[0] == '~' && IsPathSeparator(value[1]))) {
        return HomeFolder() + value.substr(1);
    }
    // The program's working folder is wherever it was started from: the configuration's own
    // folder is the only one a relative path can mean.
    const size_t slash = LastSeparator(confPath);
    return slash == std::string::npos ? value : confPath.substr(0, slash + 1) + value;
}

}  // namespace

std::string DesktopConfPath() {
    return UserConfigFolder() + "/dorvel-isp/dorvel-isp.conf";
}

ConfigResult ReadRecordsDatabase(const std::string& confPath, std::string& location) {
    location.clear();
    std::ifstream file(NativePath(confPath), std::ios::binary);
    if (!file) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return ConfigResult::Ok();
        }
        return ConfigResult::Fail(confPath + " cannot be read (" + SystemErrorText(errno) +
                                  "): it may name the records database.");
    }
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        const std::string text = Trim(line);
        if (text.empty() || text[0] == '#' || text[0] == ';' || text[0] == '[') {
            continue;
        }
        // "database=" is the file's only setting: any other line is most likely a mistyped one,
        // and skipping it would keep no records where the station means to keep them.
        const size_t equals = text.find('=');
        std::string key = Trim(text.substr(0, equals));
        for (char& c : key) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (equals == std::string::npos || key != "database") {
            // Only the name: a value may be a connection text with its password.
            location.clear();
            return ConfigResult::Fail(confPath + " line " + std::to_string(number) + ": \"" + key +
                                      "\" is not a setting of this program; the records "
                                      "database is named in a \"database=\" line.");
        }
        std::string value = Trim(text.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        if (value.empty()) {
            continue;
        }
        value = Resolve(value, confPath);
        if (!location.empty() && location != value) {
            const std::string first = location;
            location.clear();
            return ConfigResult::Fail(
                confPath + " line " + std::to_string(number) +
                " names a second records database (" + MaskSecrets(value, value) + " after " +
                MaskSecrets(first, first) + "): keep one \"database=\" line.");
        }
        location = value;
    }
    if (file.bad()) {
        location.clear();
        return ConfigResult::Fail(confPath + " cannot be read: it may name the records database.");
    }
    return ConfigResult::Ok();
}

}  // namespace dorvel
