// The settings archive a package carries: written to the private temporary folder, unpacked
// below it, then read as the window's settings. Whatever the archive says, nothing may appear
// outside the temporary folder, and inside it only the archive's copy and the unpack folder.

#include <unistd.h>
#include <cstddef>
#include <cstdint>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "config/settings_archive.h"
#include "fuzz_support.h"

using namespace dorvel;

namespace {

// <scratch>/zip: the sandbox. temp/ inside it is the private temporary folder; bait/ beside
// temp/ holds a file that an escaping entry could overwrite.
struct Sandbox {
    std::string root;
    std::string temp;
    std::string bait;
    std::vector<std::string> outside;  // the sandbox's tree outside temp/, as set up
};

const Sandbox& TheSandbox() {
    static const Sandbox sandbox = [] {
        Sandbox made;
        made.root = fuzz::ScratchFolder() + "/zip";
        made.temp = made.root + "/temp";
        made.bait = made.root + "/bait";
        std::filesystem::create_directories(made.temp);
        std::filesystem::create_directories(made.bait);
        const uint8_t text[] = "bait";
        fuzz::WriteScratchFile("zip/bait/UISettings.ini", text, sizeof text);
        made.outside = fuzz::ListTree(made.root);
        return made;
    }();
    return sandbox;
}

bool AllowedInTemp(const std::string& relative) {
    return relative == "SettingFiles.zip" || relative == "SettingFiles" ||
           relative.rfind("SettingFiles/", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Sandbox& sandbox = TheSandbox();
    fuzz::ScriptedPrompts prompts;
    const SettingsExtraction extraction =
        ExtractSettings(std::span<const uint8_t>(data, size), sandbox.temp, prompts);
    if (!extraction.result) {
        fuzz::Require(!extraction.result.message().empty(), "a failure without its reason");
        fuzz::Require(!extraction.settings.has_value(), "settings read from a failed unpack");
    }

    for (const std::string& entry : fuzz::ListTree(sandbox.temp)) {
        fuzz::Require(AllowedInTemp(entry), "unexpected file in the temporary folder", entry);
    }
    std::vector<std::string> outside;
    for (const std::string& entry : fuzz::ListTree(sandbox.root)) {
        if (entry != "temp" && entry.rfind("temp/", 0) != 0) {
            outside.push_back(entry);
        }
    }
    std::vector<std::string> expected;
    for (const std::string& entry : sandbox.outside) {
        if (entry != "temp" && entry.rfind("temp/", 0) != 0) {
            expected.push_back(entry);
        }
    }
    fuzz::Require(outside == expected, "a file appeared outside the temporary folder");
    fuzz::Require(std::filesystem::file_size(sandbox.bait + "/UISettings.ini") == 5,
                  "a file outside the temporary folder was changed");

    CleanUpSettings(sandbox.temp);
    return 0;
}
