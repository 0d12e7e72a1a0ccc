#pragma once

#include <functional>
#include <string>

#include "image/image_load_host.h"

namespace dorvel {

// An ImageLoadHost without a window: it keeps the control state as plain fields, for the command
// line and for tests. The rolling-code check and the settings extraction are optional hooks; the
// check fails when none is set.
class HeadlessImageLoadHost : public ImageLoadHost {
public:
    bool CheckRollingDefinition(const ImageLoadState& state) override {
        ++rollingChecks;
        return rollingCheck ? rollingCheck(state) : false;
    }
    void EnableRollingControls(bool enabled) override { rollingControlsEnabled = enabled; }
    void SetImageLoaded(bool loaded) override {
        imageLoaded = loaded;
        ++refreshes;
    }
    void ShowPasswordBox(bool visible) override { passwordBoxVisible = visible; }
    void EnableCodeSecurityButtons(bool enabled) override { codeSecurityButtonsEnabled = enabled; }
    void SetPasswordText(const std::string& text) override { passwordText = text; }
    void SetVidText(const std::string& text) override { vidText = text; }
    void SetPidText(const std::string& text) override { pidText = text; }
    void ExtractSettings(const ResourceSource& resources) override {
        ++settingsExtractions;
        if (extractSettings) {
            extractSettings(resources);
        }
    }

    std::function<bool(const ImageLoadState&)> rollingCheck;
    std::function<void(const ResourceSource&)> extractSettings;

    bool imageLoaded = false;
    bool rollingControlsEnabled = false;
    bool passwordBoxVisible = true;
    bool codeSecurityButtonsEnabled = true;
    std::string passwordText;
    std::string vidText;
    std::string pidText;
    int rollingChecks = 0;
    int refreshes = 0;
    int settingsExtractions = 0;
};

}  // namespace dorvel
