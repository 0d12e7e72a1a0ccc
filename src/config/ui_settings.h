#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/special_pid.h"
#include "image/user_prompts.h"

namespace dorvel {

// A rectangle of the skinned layout, in pixels of the 534 x 294 design.
struct LayoutBox {
    int32_t startX = 0;
    int32_t startY = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct SkinLayout {
    LayoutBox startButton;  // no startX: the button is centred
    LayoutBox exitButton;
    LayoutBox progress;
    LayoutBox programMessage;  // position only
    LayoutBox warningMessage1;
    LayoutBox warningMessage2;
};

// Paths of the skin pictures found in the Image folder; empty when the file is missing. Decoding
// them (and treating an undecodable one as missing) is the window's.
struct SkinBitmaps {
    std::string background;
    std::string start;
    std::string startHover;  // kept, never drawn
    std::string startDisabled;
    std::string exit;
    std::string exitHover;
};

// The window's settings. The initialisers are the values a window has before (or without) a
// settings file; ReadUiSettings replaces every one of them with what the file gives, a missing key
// giving empty text or 0.
struct UiSettings {
    std::string title;
    std::string startMsg = "Start program";
    std::string successMsg = "Program successfully";
    std::string failMsg = "Program fail";
    int32_t msgColorR = 255;  // only the low 8 bits colour anything (MessageColour)
    int32_t msgColorG = 255;
    int32_t msgColorB = 0;
    int32_t msgFontSize = 25;  // 0: the system's default height
    std::string updatedMsg;
    std::string startButton = "Start";
    std::string deviceButton = "Get Device Info";
    bool programOneTime = false;
    int32_t closeSetting = 0;  // one-time mode: 0 always, 1 after success, 2 after failure
    int32_t curVersion = 0;
    bool acPowerCheck = false;
    std::string acWarning;
    std::string checkDeviceCmd;
    bool checkBootLoaderId = true;
    bool deviceChangeCheck = false;  // off: the window enables Start as soon as this is read
    bool showMessageBox = false;
    bool enableCheckData = false;
    int32_t checkData = 0;

    // Texts that go straight into controls (warnings 1071 and 1073, program message 1070); none
    // until a settings file has been read, so that the controls keep their own texts.
    std::optional<std::string> warningText1;
    std::optional<std::string> warningText2;
    std::optional<std::string> programText;

    SkinBitmaps bitmaps;
    SkinLayout layout;
    std::vector<SpecialPidEntry> specialPids;

    std::string settingsFolder;  // <temp>/SettingFiles/Settings
    std::string iniPath;         // <settings folder>/UISettings.ini

    // Whether UISettings.ini was there, and every key read but not found in it, as
    // "Section/Key" in reading order. A key that is there keeps its value whatever it is.
    bool fileFound = false;
    std::vector<std::string> missingKeys;
};

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
};

// The program message's text colour: each component cut to its low 8 bits.
Rgb MessageColour(const UiSettings& settings);

// The settings folder below the temporary folder (found without regard to letter case).
std::string SettingsFolderPath(const std::string& tempFolder);

// The skin pictures in reading order, each with its file name in the Image folder and the path
// found for it (empty when the file is missing).
struct SkinPictureFile {
    const char* name;
    std::string path;
};
std::vector<SkinPictureFile> SkinPictureFiles(const UiSettings& settings);

// Whether `section`/`key` was read and not found.
bool IsKeyMissing(const UiSettings& settings, std::string_view section, std::string_view key);

// The missing keys the window makes up for: the program's texts, the program message's colour
// and font height, and every layout key. In reading order, as "Section/Key".
std::vector<std::string> MissingLookKeys(const UiSettings& settings);

// Gives each missing text, colour and font height the value a window has without settings, so
// that a package lacking them still shows its messages. Layout keys are the window's to fill.
void RestoreMissingLookValues(UiSettings& settings);

// Reads <temp>/SettingFiles/Settings/UISettings.ini: the [UISettings] keys in their order, the
// skin pictures, the layout sections, then the special-PID list (whose messages go to prompts).
// A missing file reads as all keys missing. The file is never written.
UiSettings ReadUiSettings(const std::string& tempFolder, UserPrompts& prompts);

}  // namespace dorvel
