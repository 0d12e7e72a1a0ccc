/*
 * Reads UISettings.ini from a package's settings folder into UiSettings, driven by tables: kKeys
 * maps each UISettings key to a member through a member pointer and a kind, kBitmaps names the
 * skin pictures under Image, and kLayout the layout sections. Each key read that the file lacks is
 * noted as "Section/Key" in missingKeys. MissingLookKeys and RestoreMissingLookValues work from
 * that list, so they find nothing before ReadUiSettings has filled it. Files and folders are found
 * without regard to letter case.
 */
#include "config/ui_settings.h"

#include <algorithm>

#include "config/ini_file.h"
#include "config/path_no_case.h"

namespace dorvel {
namespace {

constexpr const char* kSection = "UISettings";

// The kind chooses which of a spec's member pointers ReadKey uses: kText the text one,
// kControlText control, kInt and kHexInt number, and the two flag kinds flag; the others stay
// null.
enum class KeyKind { kText, kInt, kFlag, kFlagIsOne, kHexInt, kControlText };

struct KeySpec {
    const char* key;
    KeyKind kind;
    std::string UiSettings::*text = nullptr;
    int32_t UiSettings::*number = nullptr;
    bool UiSettings::*flag = nullptr;
    std::optional<std::string> UiSettings::*control = nullptr;
};

// In the order the window applies them.
const KeySpec kKeys[] = {
    {"ISPTitle", KeyKind::kText, &UiSettings::title},
    {"ISPStartMSG", KeyKind::kText, &UiSettings::startMsg},
    {"ISPSuccessMSG", KeyKind::kText, &UiSettings::successMsg},
    {"ISPFailMSG", KeyKind::kText, &UiSettings::failMsg},
    {"ISPMSGFontColorR", KeyKind::kInt, nullptr, &UiSettings::msgColorR},
    {"ISPMSGFontColorG", KeyKind::kInt, nullptr, &UiSettings::msgColorG},
    {"ISPMSGFontColorB", KeyKind::kInt, nullptr, &UiSettings::msgColorB},
    {"ISPMSGFontColorSize", KeyKind::kInt, nullptr, &UiSettings::msgFontSize},
    {"ISPWarningMSG", KeyKind::kControlText, nullptr, nullptr, nullptr, &UiSettings::warningText1},
    {"ISPWarningMSG2", KeyKind::kControlText, nullptr, nullptr, nullptr, &UiSettings::warningText2},
    {"ISPFWUpdatedMsg", KeyKind::kText, &UiSettings::updatedMsg},
    {"StartButtonString", KeyKind::kText, &UiSettings::startButton},
    {"DeviceButtonString", KeyKind::kText, &UiSettings::deviceButton},
    {"ISPProgramText", KeyKind::kControlText, nullptr, nullptr, nullptr, &UiSettings::programText},
    {"ProgramOneTime", KeyKind::kFlag, nullptr, nullptr, &UiSettings::programOneTime},
    {"CloseSetting", KeyKind::kInt, nullptr, &UiSettings::closeSetting},
    {"CurVersion", KeyKind::kHexInt, nullptr, &UiSettings::curVersion},
    {"ACPowerCheck", KeyKind::kFlagIsOne, nullptr, nullptr, &UiSettings::acPowerCheck},
    {"ACPowerCheckWarningMsg", KeyKind::kText, &UiSettings::acWarning},
    {"CheckDeviceCmd", KeyKind::kText, &UiSettings::checkDeviceCmd},
    {"CheckBootLoaderID", KeyKind::kFlag, nullptr, nullptr, &UiSettings::checkBootLoaderId},
    {"DeviceChangeCheck", KeyKind::kFlag, nullptr, nullptr, &UiSettings::deviceChangeCheck},
    {"ShowMessageBox", KeyKind::kFlag, nullptr, nullptr, &UiSettings::showMessageBox},
    {"EnableCheckData", KeyKind::kFlag, nullptr, nullptr, &UiSettings::enableCheckData},
    {"CheckData", KeyKind::kHexInt, nullptr, &UiSettings::checkData},
};

std::string KeyName(std::string_view section, std::string_view key) {
    return std::string(section) + "/" + std::string(key);
}

void NoteIfMissing(const IniFile& ini, std::string_view section, std::string_view key,
                   UiSettings& settings) {
    if (!ini.Find(section, key)) {
        settings.missingKeys.push_back(KeyName(section, key));
    }
}

// The key is noted as missing before it is read, and the read still happens, so a missing key gets
// whatever the ini reader returns for it.
void ReadKey(const IniFile& ini, const KeySpec& spec, UiSettings& settings) {
    NoteIfMissing(ini, kSection, spec.key, settings);
    switch (spec.kind) {
        case KeyKind::kText:
            settings.*spec.text = ini.GetString(kSection, spec.key);
            break;
        // The optional holds a value even when the key is missing; only missingKeys tells the two
        // cases apart.
        case KeyKind::kControlText:
            settings.*spec.control = ini.GetString(kSection, spec.key);
            break;
        case KeyKind::kInt:
            settings.*spec.number = ini.GetInt(kSection, spec.key);
            break;
        case KeyKind::kHexInt:
            settings.*spec.number = ini.GetHexAwareInt(kSection, spec.key);
            break;
        case KeyKind::kFlag:
            settings.*spec.flag = ini.GetInt(kSection, spec.key) != 0;
            break;
        // Only the value 1 sets a flag of this kind: "ACPowerCheck=2" leaves it false, whereas
        // ProgramOneTime=2 would set its flag.
        case KeyKind::kFlagIsOne:
            settings.*spec.flag = ini.GetInt(kSection, spec.key) == 1;
            break;
    }
}

struct BitmapSpec {
    const char* name;
    std::string SkinBitmaps::*path;
};

const BitmapSpec kBitmaps[] = {
    {"Background.bmp", &SkinBitmaps::background},
    {"Start.bmp", &SkinBitmaps::start},
    {"Start_Mo.bmp", &SkinBitmaps::startHover},
    {"Start_d.bmp", &SkinBitmaps::startDisabled},
    {"Exit.bmp", &SkinBitmaps::exit},
    {"Exit_mo.bmp", &SkinBitmaps::exitHover},
};

// hasX and hasSize pick which of StartX, Width and Height a section holds, while StartY is read
// for all. For StartButtonInfo no StartX is read or noted, so the box keeps LayoutBox's own
// startX.
struct LayoutSpec {
    const char* section;
    LayoutBox SkinLayout::*box;
    bool hasX;
    bool hasSize;
};

const LayoutSpec kLayout[] = {
    {"StartButtonInfo", &SkinLayout::startButton, false, true},
    {"ExitButtonInfo", &SkinLayout::exitButton, true, true},
    {"ProgressInfo", &SkinLayout::progress, true, true},
    {"ProgramMessageInfo", &SkinLayout::programMessage, true, false},
    {"WarningMessage1Info", &SkinLayout::warningMessage1, true, false},
    {"WarningMessage2Info", &SkinLayout::warningMessage2, true, false},
};

LayoutBox ReadBox(const IniFile& ini, const LayoutSpec& spec, UiSettings& settings) {
    LayoutBox box;
    // Missing names are noted with their section, as in "ProgressInfo/Width".
    const auto read = [&](const char* key, int32_t& value) {
        NoteIfMissing(ini, spec.section, key, settings);
        value = ini.GetInt(spec.section, key);
    };
    if (spec.hasX) {
        read("StartX", box.startX);
    }
    read("StartY", box.startY);
    if (spec.hasSize) {
        read("Width", box.width);
        read("Height", box.height);
    }
    return box;
}

// Texts and message looks whose missing-key values (empty, 0, black) would leave the window
// without its messages; each gets the value a window has before any settings.
struct LookKey {
    const char* key;
    void (*restore)(UiSettings& settings, const UiSettings& start);
};

const LookKey kLookKeys[] = {
    {"ISPStartMSG", [](UiSettings& s, const UiSettings& d) { s.startMsg = d.startMsg; }},
    {"ISPSuccessMSG", [](UiSettings& s, const UiSettings& d) { s.successMsg = d.successMsg; }},
    {"ISPFailMSG", [](UiSettings& s, const UiSettings& d) { s.failMsg = d.failMsg; }},
    {"ISPMSGFontColorR", [](UiSettings& s, const UiSettings& d) { s.msgColorR = d.msgColorR; }},
    {"ISPMSGFontColorG", [](UiSettings& s, const UiSettings& d) { s.msgColorG = d.msgColorG; }},
    {"ISPMSGFontColorB", [](UiSettings& s, const UiSettings& d) { s.msgColorB = d.msgColorB; }},
    {"ISPMSGFontColorSize",
     [](UiSettings& s, const UiSettings& d) { s.msgFontSize = d.msgFontSize; }},
    {"StartButtonString",
     [](UiSettings& s, const UiSettings& d) { s.startButton = d.startButton; }},
    {"DeviceButtonString",
     [](UiSettings& s, const UiSettings& d) { s.deviceButton = d.deviceButton; }},
    {"ISPProgramText", [](UiSettings& s, const UiSettings& d) { s.programText = d.programText; }},
};

// A name counts as a look key when it is one of kLookKeys' UISettings names or lies in any layout
// section. Missing layout keys therefore produce warnings, though RestoreMissingLookValues
// restores only kLookKeys.
bool IsLookKey(const std::string& name) {
    for (const LookKey& look : kLookKeys) {
        if (name == KeyName(kSection, look.key)) {
            return true;
        }
    }
    for (const LayoutSpec& spec : kLayout) {
        if (name.starts_with(std::string(spec.section) + "/")) {
            return true;
        }
    }
    return false;
}

}  // namespace

Rgb MessageColour(const UiSettings& settings) {
    // Only the low 8 bits of each component are kept: 300 gives 44 and -1 gives 255.
    return {static_cast<uint8_t>(settings.msgColorR & 0xFF),
            static_cast<uint8_t>(settings.msgColorG & 0xFF),
            static_cast<uint8_t>(settings.msgColorB & 0xFF)};
}

std::vector<SkinPictureFile> SkinPictureFiles(const UiSettings& settings) {
    std::vector<SkinPictureFile> files;
    for (const BitmapSpec& spec : kBitmaps) {
        // A picture that ReadUiSettings did not find has an empty path here.
        files.push_back({spec.name, settings.bitmaps.*spec.path});
    }
    return files;
}

bool IsKeyMissing(const UiSettings& settings, std::string_view section, std::string_view key) {
    const std::string name = KeyName(section, key);
    return std::find(settings.missingKeys.begin(), settings.missingKeys.end(), name) !=
           settings.missingKeys.end();
}

std::vector<std::string> MissingLookKeys(const UiSettings& settings) {
    std::vector<std::string> keys;
    std::copy_if(settings.missingKeys.begin(), settings.missingKeys.end(), std::back_inserter(keys),
                 IsLookKey);
    return keys;
}

void RestoreMissingLookValues(UiSettings& settings) {
    // A default-constructed UiSettings supplies the values a window has before any settings.
    // Restored keys stay in missingKeys, so MissingLookKeys still lists them.
    const UiSettings start;
    for (const LookKey& look : kLookKeys) {
        if (IsKeyMissing(settings, kSection, look.key)) {
            look.restore(settings, start);
        }
    }
}

std::string SettingsFolderPath(const std::string& tempFolder) {
    // When no folder matches without regard to case, the literal join is returned even though it
    // may not exist.
    const std::string literal = JoinPath(tempFolder, "SettingFiles/Settings");
    return FindPathNoCase(tempFolder, "SettingFiles/Settings").value_or(literal);
}

UiSettings ReadUiSettings(const std::string& tempFolder, UserPrompts& prompts) {
    UiSettings settings;
    settings.settingsFolder = SettingsFolderPath(tempFolder);
    settings.iniPath = FindPathNoCase(settings.settingsFolder, "UISettings.ini")
                           .value_or(JoinPath(settings.settingsFolder, "UISettings.ini"));
    const IniFile ini = IniFile::Load(settings.iniPath);
    settings.fileFound = ini.exists();
    // Missing keys are noted in this order: kKeys in table order, then each layout section's keys
    // in kLayout order.
    for (const KeySpec& spec : kKeys) {
        ReadKey(ini, spec, settings);
    }
    for (const BitmapSpec& spec : kBitmaps) {
        const std::string relative = std::string("Image/") + spec.name;
        settings.bitmaps.*spec.path =
            FindPathNoCase(settings.settingsFolder, relative).value_or("");
    }
    for (const LayoutSpec& spec : kLayout) {
        settings.layout.*spec.box = ReadBox(ini, spec, settings);
    }
    // The special-product table is read from the same settings file again by path, and its refused
    // entries are reported through prompts during this call.
    settings.specialPids = ReadSpecialPidTable(settings.settingsFolder, settings.iniPath, prompts);
    return settings;
}

}  // namespace dorvel
