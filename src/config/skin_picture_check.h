#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/ui_settings.h"

namespace dorvel {

// Far above any window a skin is drawn for (the design is 534 x 294), yet small enough that a
// decoded picture stays below 64 MiB.
inline constexpr int kMaxSkinPictureSide = 8192;
inline constexpr int64_t kMaxSkinPicturePixels = int64_t{4096} * 4096;

enum class PictureStatus {
    kOk,
    kMissing,     // no such file
    kNotBitmap,   // not a Windows bitmap (another decoder may still read it)
    kUnreadable,  // a bitmap whose header or data the decoder cannot use
    kTooLarge,    // a bitmap that claims a size above the limits
};

struct PictureCheck {
    PictureStatus status = PictureStatus::kMissing;
    int width = 0;
    int height = 0;
    std::string problem;  // empty when kOk
};

// Looks at a Windows bitmap's headers and the file's length only, never at its pixels, so that a
// header claiming an absurd size is refused before anything is allocated for it.
PictureCheck CheckBitmapBytes(const std::vector<uint8_t>& header, uint64_t fileSize);
PictureCheck CheckSkinPicture(const std::string& path);

// The lines that tell what the window makes up for: no settings file at all, a missing key, a
// picture missing or refused (`problem` as CheckSkinPicture words it).
std::string NoSettingsFileWarning();
std::string MissingKeyWarning(const std::string& key);
std::string PictureWarning(const std::string& name, const std::string& problem);

// One line for each missing key the window makes up for and each skin picture that is missing or
// that the window would refuse; empty when the settings need nothing made up.
std::vector<std::string> SettingsLookWarnings(const UiSettings& settings);

}  // namespace dorvel
