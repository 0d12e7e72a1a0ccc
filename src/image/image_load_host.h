#pragma once

#include <cstdint>
#include <string>

#include "image/image_buffer.h"
#include "image/image_files.h"

namespace dorvel {

class ResourceSource;

// The main window's members that the loaders read and write. The window owns one of these for
// its whole life; the session reads `image` through its parameters.
struct ImageLoadState {
    ImageBuffer image;
    std::string chipName;
    int chipIndex = 0;
    ImageKind imageKind = kImageKindNone;
    std::string imagePath;   // last file chosen in the HEX/BIN dialog
    std::string loadedPath;  // the file the loaded image came from (any kind)
    // SHA-256 of that file's bytes as the load read them (empty for a package): what a record
    // names, though the file may have changed since.
    std::string loadedSha256;
    // Whether a HEX or BIN load takes that digest: off for a command that keeps no record.
    FileDigest digest = FileDigest::kTake;
    std::string iniPath;  // companion rolling-code INI of the loaded image
    bool rollingEnabled = false;
    std::uint8_t codeSecurity = 0;
};

// What a load does to the window beyond its own members. The GUI implements it with its
// controls; the command line and the tests record.
class ImageLoadHost {
public:
    virtual ~ImageLoadHost() = default;

    // The rolling-code definition check for the image just loaded (state.iniPath, image and chip
    // row are set); its result becomes state.rollingEnabled.
    virtual bool CheckRollingDefinition(const ImageLoadState& state) = 0;
    // Enables or disables the "Set Rolling Code" button and the "Enable Rolling Code" box.
    virtual void EnableRollingControls(bool enabled) = 0;
    // Sets or clears the image-loaded bit of the window state and refreshes the window.
    virtual void SetImageLoaded(bool loaded) = 0;
    // Shows or hides the "Password" label and the password box.
    virtual void ShowPasswordBox(bool visible) = 0;
    // Enables or disables the "CS0" to "CS3" code-security buttons.
    virtual void EnableCodeSecurityButtons(bool enabled) = 0;
    // Texts of the password, VID and PID boxes set by the package.
    virtual void SetPasswordText(const std::string& text) = 0;
    virtual void SetVidText(const std::string& text) = 0;
    virtual void SetPidText(const std::string& text) = 0;
    // Unpacks the package's settings archive and reads UISettings.ini from it.
    virtual void ExtractSettings(const ResourceSource& resources) = 0;
};

}  // namespace dorvel
