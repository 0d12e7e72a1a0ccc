/*
 * Copies the package's settings archive into the temporary folder, unpacks it into a fresh folder
 * and reads the UI settings from there. The result holds the first failing step. CleanUpSettings
 * removes the unpack folder again afterwards.
 */
#include "config/settings_archive.h"

#include <string_view>

#include "config/atomic_file.h"
#include "config/path_no_case.h"
#include "config/unzipper.h"
#include "platform/folders.h"

namespace dorvel {

SettingsPaths SettingsPathsFor(const std::string& tempFolder) {
    return {JoinPath(tempFolder, "SettingFiles.zip"), JoinPath(tempFolder, "SettingFiles")};
}

SettingsExtraction ExtractSettings(std::optional<std::span<const uint8_t>> archive,
                                   const std::string& tempFolder, UserPrompts& prompts) {
    SettingsExtraction extraction;
    if (!archive) {
        extraction.result = ConfigResult::NotFound("The package carries no settings archive");
        return extraction;
    }
    const SettingsPaths paths = SettingsPathsFor(tempFolder);
    const std::string_view bytes(reinterpret_cast<const char*>(archive->data()), archive->size());
    // CUnzipper opens the archive by path, so the bytes must be on disk first.
    extraction.result = ReplaceFileAtomically(paths.zipCopy, bytes);
    if (!extraction.result) {
        return extraction;
    }
    CUnzipper unzipper(paths.zipCopy);
    // Removing the folder first stops entries left from an earlier run from mixing with this
    // archive's entries.
    DeleteFolder(paths.unpackFolder, true);  // fails at the first start: nothing to remove
    extraction.result = unzipper.ExtractAll(paths.unpackFolder, false);
    if (extraction.result) {
        // settings stays empty unless every entry unpacked, and then result holds the unpack
        // error.
        extraction.settings = ReadUiSettings(tempFolder, prompts);
    }
    // The archive is closed on both the success path and the failure path after unpacking.
    unzipper.CloseArchive();
    return extraction;
}

bool CleanUpSettings(const std::string& tempFolder) {
    return DeleteFolder(SettingsPathsFor(tempFolder).unpackFolder, true);
}

}  // namespace dorvel
