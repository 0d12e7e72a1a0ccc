/*
 * Runs settings through the same load and unpack path the window uses, and collects everything
 * that path would complain about as a list of texts. SettingsWarnings loads the archive and
 * unpacks it into a ScratchFolder, whose destructor deletes the folder again. It passes a
 * WarningPrompts that appends each message-box text to the shared warnings vector instead of
 * showing it. Warnings about how the unpacked settings look are appended last, after the texts the
 * unpacking itself raised.
 */
#include "cli/settings_warnings.h"

#include <filesystem>
#include <span>
#include <system_error>

#include "config/settings_archive.h"
#include "config/skin_picture_check.h"
#include "image/package_settings.h"
#include "platform/folders.h"

namespace dorvel::cli {
namespace {

// The special-PID reader's boxes become warnings too.
class WarningPrompts : public UserPrompts {
public:
    // The vector is held by reference, so it must outlive this object; SettingsWarnings declares
    // it before the prompts.
    explicit WarningPrompts(std::vector<std::string>& warnings) : m_warnings(warnings) {}
    void ShowMessage(const std::string& /*caption*/, const std::string& text,
                     PromptIcon /*icon*/) override {
        m_warnings.push_back(text);
    }
    bool AskYesNo(const std::string& /*caption*/, const std::string& text,
                  PromptIcon /*icon*/) override {
        m_warnings.push_back(text);
        // Every question is answered no, and its text is kept as a warning.
        return false;
    }
    std::optional<std::string> OpenFile(const std::string& /*title*/,
                                        const std::string& /*filter*/) override {
        // No file is ever picked, so a prompt that asks for one gets nothing.
        return std::nullopt;
    }

private:
    std::vector<std::string>& m_warnings;
};

class ScratchFolder {
public:
    // A failed creation leaves the path empty; SettingsWarnings checks for that, and the
    // destructor then deletes nothing.
    ScratchFolder() { m_path = CreateTemporaryFolder("dorvel-pack-").value_or(""); }
    // Copying is deleted because two copies would both delete the same folder.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        if (!m_path.empty()) {
            DeleteFolder(m_path, true);
        }
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace

std::vector<std::string> SettingsWarnings(const std::string& settingsPath, std::string& refusal) {
    std::vector<std::string> warnings;
    const SettingsArchive archive = LoadSettingsForPackage(settingsPath);
    if (!archive.status) {
        return warnings;
    }
    // The folder is removed on every return from here on, after the extraction has finished with
    // it.
    const ScratchFolder scratch;
    if (scratch.path().empty()) {
        return warnings;
    }
    WarningPrompts prompts(warnings);
    const SettingsExtraction extraction =
        ExtractSettings(std::span<const uint8_t>(archive.bytes), scratch.path(), prompts);
    if (!extraction.settings) {
        refusal = "The settings " + settingsPath +
                  " cannot be unpacked as the program unpacks them: " + extraction.result.message();
        // Returns an empty list, dropping any prompt texts gathered so far, because the refusal
        // replaces them.
        return {};
    }
    for (std::string& warning : SettingsLookWarnings(*extraction.settings)) {
        warnings.push_back(std::move(warning));
    }
    return warnings;
}

}  // namespace dorvel::cli
