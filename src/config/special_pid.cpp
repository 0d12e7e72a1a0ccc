/*
 * Reads the multi-product table from the settings file: "Count" sections named SpecialPID0,
 * SpecialPID1 and so on, each giving the IDs, a chip name, a firmware file under FWFiles, its type
 * and a code security level.
 */
#include "config/special_pid.h"

#include <algorithm>

#include "config/config_texts.h"
#include "config/ini_file.h"
#include "config/path_no_case.h"

namespace dorvel {

std::vector<SpecialPidEntry> ReadSpecialPidTable(const std::string& settingsFolder,
                                                 const std::string& iniPath, UserPrompts& prompts) {
    const IniFile ini = IniFile::Load(iniPath);
    std::vector<SpecialPidEntry> entries;
    // A Count above 1000 reads 1000 sections; a negative one reads none.
    const int32_t count = std::min(ini.GetInt("SpecialPID", "Count"), kSpecialPidLimit);
    for (int32_t i = 0; i < count; ++i) {
        const std::string section = "SpecialPID" + std::to_string(i);
        SpecialPidEntry entry;
        entry.vidText = ini.GetString(section, "VID");
        entry.pidText = ini.GetString(section, "PID");
        entry.chipName = ini.GetString(section, "ChipName");
        entry.firmwarePath =
            JoinPath(JoinPath(settingsFolder, "FWFiles"), ini.GetString(section, "FWName"));
        entry.firmwareType = ini.GetString(section, "FWType");
        entry.codeSecurity = ini.GetInt(section, "CodeSecurity");
        // The unsigned cast turns a negative level into a huge one, so -1 is refused together with
        // 3 and above in one comparison; the following sections are still read.
        if (static_cast<uint32_t>(entry.codeSecurity) > 2U) {
            prompts.ShowMessage(kApplicationCaption,
                                CodeSecurityWrongText(entry.vidText, entry.pidText),
                                PromptIcon::kNone);
            continue;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace dorvel
