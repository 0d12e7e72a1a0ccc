#include "image/package_settings.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "image/zip_file_io.h"
#include "platform/clock_time.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace dorvel {

namespace fs = std::filesystem;

namespace {

constexpr char kSettingsIniName[] = "UISettings.ini";
constexpr char kSettingsIniEntry[] = "Settings\\UISettings.ini";

bool ReadWholeFile(const fs::path& path, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Only badbit counts as failure, so reaching the end of the file is not an error.
    return !in.bad();
}

std::string EntryName(const fs::path& relative) {
    std::string name = "Settings\\" + Utf8Path(relative);
    // Backslashes separate the entry's folders, matching the name ReadSettingsArchive looks for.
    // For example, "sub/a.txt" becomes "Settings\sub\a.txt".
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

zip_fileinfo EntryInfo(const fs::path& file) {
    zip_fileinfo info{};
    std::error_code error;
    const auto written = fs::last_write_time(file, error);
    if (error) {
        return info;
    }
    const auto systemTime = std::chrono::file_clock::to_sys(written);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(systemTime);
    std::tm local{};
    // Zip timestamps cannot hold years before 1980, so an earlier or unreadable time keeps the
    // zeroed date.
    if (!LocalTimeParts(seconds, local) || local.tm_year < 80) {
        return info;
    }
    info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
    info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    return info;
}

// A private temporary file, removed when this object ends.
class TemporaryFile {
public:
    TemporaryFile() {
        std::error_code error;
        const fs::path folder = fs::temp_directory_path(error);
        std::string path;
        const UniqueFd fd =
            error ? UniqueFd() : CreateTemporaryFile(Utf8Path(folder), "dorvel-settings-", path);
        if (fd.IsOpen()) {
            m_path = path;
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!m_path.empty()) {
            RemoveFile(m_path);
        }
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

std::string AddEntry(zipFile zip, const std::string& name, const fs::path& file) {
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(file, bytes)) {
        return "Cannot read " + Utf8Path(file) + ".";
    }
    const zip_fileinfo info = EntryInfo(file);
    if (zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, bytes.size() >= 0xFFFFFFFFu) != ZIP_OK) {
        return "Cannot add " + Utf8Path(file) + " to the settings archive.";
    }
    // An empty file still gets an entry but writes no data. The entry is closed whether or not the
    // write succeeded, and both failures give the same message.
    const bool written =
        bytes.empty() ||
        zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK;
    if (zipCloseFileInZip(zip) != ZIP_OK || !written) {
        return "Cannot add " + Utf8Path(file) + " to the settings archive.";
    }
    return {};
}

std::vector<fs::path> SettingsFiles(const fs::path& folder, std::error_code& error) {
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file()) {
            files.push_back(it->path());
        }
    }
    // Sorting fixes the entry order, so the same folder yields the same archive layout on every
    // run.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

SettingsArchive ZipSettingsFolder(const std::string& folder) {
    SettingsArchive result;
    const fs::path root = NativePath(folder);
    std::error_code error;
    // A folder without UISettings.ini at its top is refused before anything is listed or created.
    if (!fs::is_regular_file(root / kSettingsIniName, error)) {
        result.status =
            Status::NotFound("The settings folder " + folder + " has no " + kSettingsIniName +
                             "; give the folder that holds " + kSettingsIniName + ".");
        return result;
    }
    const std::vector<fs::path> files = SettingsFiles(root, error);
    if (error) {
        result.status =
            Status::Io("Cannot read the settings folder " + folder + ": " + error.message() + ".");
        return result;
    }
    TemporaryFile archive;
    if (archive.path().empty()) {
        result.status = Status::Io("Cannot create a temporary file for the settings archive.");
        return result;
    }
    zipFile zip = CreateZip(archive.path());
    if (zip == nullptr) {
        result.status = Status::Io("Cannot create the settings archive.");
        return result;
    }
    for (const fs::path& file : files) {
        // Entry names are relative to the folder, so root/UISettings.ini becomes
        // Settings\UISettings.ini, the name ReadSettingsArchive requires.
        if (std::string problem = AddEntry(zip, EntryName(file.lexically_relative(root)), file);
            !problem.empty()) {
            result.status = Status::Io(std::move(problem));
            break;
        }
    }
    // zipClose runs even after a failed entry. Its own failure is reported only when the status is
    // still good, so the first error stays.
    if (zipClose(zip, nullptr) != ZIP_OK && result.status) {
        result.status = Status::Io("Cannot finish the settings archive.");
    }
    // The bytes are read back while archive is still in scope, because its destructor removes the
    // file.
    if (result.status && !ReadWholeFile(NativePath(archive.path()), result.bytes)) {
        result.status = Status::Io("Cannot read back the settings archive.");
    }
    return result;
}

SettingsArchive ReadSettingsArchive(const std::string& zipPath) {
    SettingsArchive result;
    unzFile zip = OpenZipForReading(zipPath);
    if (zip == nullptr) {
        result.status = Status::Format("The settings file " + zipPath + " is not a zip archive.");
        return result;
    }
    bool found = false;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK && !found;
         status = unzGoToNextFile(zip)) {
        // The buffer is zeroed and one byte less than its size is passed, so a name cut at 1023
        // bytes still ends in a zero.
        char name[1024] = {};
        if (unzGetCurrentFileInfo64(zip, nullptr, name, sizeof name - 1, nullptr, 0, nullptr, 0) ==
            UNZ_OK) {
            std::string entry(name);
            // Names written with '/' match too: "Settings/UISettings.ini" counts.
            std::replace(entry.begin(), entry.end(), '/', '\\');
            found = entry == kSettingsIniEntry;
        }
    }
    unzClose(zip);
    if (!found) {
        result.status =
            Status::Format("The settings archive " + zipPath + " has no entry " +
                           kSettingsIniEntry + "; its entries must lie under the folder Settings.");
        return result;
    }
    // result.bytes takes the whole archive file, not only the entry that was found.
    if (!ReadWholeFile(NativePath(zipPath), result.bytes)) {
        result.status = Status::Io("Cannot read " + zipPath + ".");
    }
    return result;
}

SettingsArchive LoadSettingsForPackage(const std::string& path) {
    std::error_code error;
    // A folder is tested first. A path that is neither a folder nor a file, or whose status cannot
    // be read, is reported as a missing settings folder.
    if (fs::is_directory(NativePath(path), error)) {
        return ZipSettingsFolder(path);
    }
    if (fs::is_regular_file(NativePath(path), error)) {
        return ReadSettingsArchive(path);
    }
    SettingsArchive missing;
    missing.status = Status::NotFound("The settings folder " + path + " does not exist.");
    return missing;
}

}  // namespace dorvel
