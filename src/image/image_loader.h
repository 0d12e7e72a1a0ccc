#pragma once

#include <cstddef>
#include <string>

#include "image/image_load_host.h"
#include "image/resource_source.h"
#include "image/user_prompts.h"

namespace dorvel {

// The window's load actions: the Load File button's HEX/BIN and KR8 paths and the embedded
// package at start-up. Every file dialog and message goes through the prompts; every effect on
// the window's controls goes through the host.
class ImageLoader {
public:
    ImageLoader(ImageLoadState& state, ImageLoadHost& host, UserPrompts& prompts)
        : m_state(state), m_host(host), m_prompts(prompts) {}

    // The Load File action for a chip picked in the chip list: sets chipName and chipIndex, then
    // loads a KR8 file for 8-bit chips and a HEX or BIN file for the others.
    void LoadFileForChip(const std::string& chipName);

    // HEX/BIN: dialog, load with the chip row's fill value, companion INI path and rolling-code
    // check. Non-zero on success (the count of bytes loaded).
    std::size_t OpenImageFile();

    // OpenImageFile, then on success: image loaded, password box hidden, code-security buttons
    // enabled.
    void LoadImageForChip();

    // KR8: dialog, header check against chipName, image part copied from offset 0 without a fill.
    // Success is visible as the host's image-loaded state.
    void LoadKR8File();

    // Takes the update package from the resources. True when the window runs in package mode,
    // false when the package's image does not fit its chip's family.
    bool LoadEmbeddedPackage(const ResourceSource& resources);

private:
    void CheckRolling(const std::string& imagePath);
    // Says why a chosen file was not loaded (the loaders that are silent about it).
    void Refuse(const std::string& why);

    ImageLoadState& m_state;
    ImageLoadHost& m_host;
    UserPrompts& m_prompts;
};

}  // namespace dorvel
