#pragma once

#include <minizip/zip.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "image/user_prompts.h"
#include "platform/folders.h"

namespace dorvel::test {

// A scratch folder of its own for each test, removed afterwards.
class TempDir {
public:
    TempDir() {
        m_path = CreateTemporaryFolder("dorvel-cfg-").value_or("");
#ifndef _WIN32
        ::chmod(m_path.c_str(), 0755);  // RunUnprivileged's user must reach it
#endif
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const {
        return m_path;
    }
    std::string operator/(const std::string& name) const {
        return m_path + "/" + name;
    }

private:
    std::string m_path;
};

// The descriptors the process holds: equal counts around a call show that it closed every file
// and folder it opened, on its failures too.
inline int OpenDescriptorCount() {
#ifdef _WIN32
    DWORD handles = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handles);
    return static_cast<int>(handles);
#else
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
#endif
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// UTF-16LE with a byte order mark, as Windows' profile functions write it. Test texts are
// ASCII except where a test says otherwise, so each byte maps to one unit.
inline std::string Utf16Le(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

struct ShownMessage {
    std::string caption;
    std::string text;
};

class RecordingPrompts : public UserPrompts {
public:
    void ShowMessage(const std::string& caption, const std::string& text, PromptIcon) override {
        messages.push_back({caption, text});
    }
    bool AskYesNo(const std::string&, const std::string&, PromptIcon) override { return false; }
    std::optional<std::string> OpenFile(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& message : messages) {
            texts.push_back(message.text);
        }
        return texts;
    }

    std::vector<ShownMessage> messages;
};

struct ZipEntrySpec {
    ZipEntrySpec() = default;
    ZipEntrySpec(std::string entryName, std::string entryData, bool deflated = true,
                 std::optional<uint32_t> crc = std::nullopt)
        : name(std::move(entryName)),
          data(std::move(entryData)),
          deflate(deflated),
          storedCrc(crc) {}

    std::string name;
    std::string data;
    bool deflate = true;
    std::optional<uint32_t> storedCrc;  // written instead of the real CRC (stored entries)
    tm_zip time{};                      // all zero: no valid date
};

// Writes a zip archive with minizip's writer; names go in exactly as given.
inline bool WriteZip(const std::string& path, const std::vector<ZipEntrySpec>& entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr) {
        return false;
    }
    bool ok = true;
    for (const ZipEntrySpec& entry : entries) {
        zip_fileinfo info{};
        info.tmz_date = entry.time;
        const bool raw = entry.storedCrc.has_value();
        const int method = entry.deflate && !raw ? Z_DEFLATED : 0;
        ok = ok &&
             zipOpenNewFileInZip2(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                  method, Z_DEFAULT_COMPRESSION, raw ? 1 : 0) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, entry.data.data(),
                                       static_cast<unsigned>(entry.data.size())) == ZIP_OK;
        ok = ok && (raw ? zipCloseFileInZipRaw(zip, static_cast<uLong>(entry.data.size()),
                                               *entry.storedCrc)
                        : zipCloseFileInZip(zip)) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

#ifndef _WIN32
// Runs body where permissions are enforced: in a child process that has given up root when the
// tests run as root (root writes into read-only folders). Returns the body's exit code.
inline int RunUnprivileged(const std::function<int()>& body) {
    if (::geteuid() != 0) {
        return body();
    }
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(99);
        }
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

#endif

inline std::vector<std::string> ListTree(const std::string& root) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        names.push_back(std::filesystem::relative(entry.path(), root).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace dorvel::test
