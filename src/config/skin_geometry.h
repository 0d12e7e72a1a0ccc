#pragma once

#include <optional>

#include "config/ui_settings.h"

// Where the skinned window's controls go, from UISettings.ini and the window's size: the same
// arithmetic for every window that draws the skin, Qt's on Linux and the Win32 one.
namespace dorvel {

// The skin is designed for a window of 534 x 294 pixels.
inline constexpr double kDesignWidth = 534.0;
inline constexpr double kDesignHeight = 294.0;

struct PixelSize {
    int width = 0;
    int height = 0;
};

// A rectangle in window pixels; right and bottom are its last pixels, as a window system counts.
struct PixelRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    int Right() const { return left + width - 1; }
    int Bottom() const { return top + height - 1; }
    bool IsEmpty() const { return width <= 0 || height <= 0; }
    bool Intersects(const PixelRect& other) const;
    bool Contains(const PixelRect& other) const;
    bool operator==(const PixelRect&) const = default;
};

struct SkinScale {
    double sx = 1.0;
    double sy = 1.0;
};

// A length or place of the design's 96 dpi on a screen of DPI dots per inch, each edge rounded to
// the nearest pixel, so that neighbouring places still meet.
inline constexpr int kDesignDpi = 96;
int ScaleToDpi(int length, int dpi);
PixelRect ScaleToDpi(const PixelRect& rect, int dpi);

// The window rectangle counted inclusively (one more than its size in each direction), so that a
// window of 533 x 293 pixels has both factors exactly 1.
SkinScale ScaleForWindow(PixelSize windowSize);

struct SkinPositions {
    PixelRect start;
    PixelRect checkDevice;
    PixelRect exit;
    PixelRect progress;
    PixelRect programMessage;
    PixelRect warning1;
    PixelRect warning2;
};

// Every moved control's rectangle in the window. Positions and the widths of the progress bar
// and the texts scale; button sizes and the bar's height do not. Scaled values are truncated.
// The text sizes are those of the controls before the move (their template sizes).
SkinPositions ComputeSkinPositions(SkinScale scale, const SkinLayout& layout,
                                   PixelSize programMessageSize, PixelSize warning1Size,
                                   PixelSize warning2Size);

// The layout of the settings with every missing key replaced by the same value of
// `templateLayout` (the controls' places in the window's template, in pixels, which at the
// template's size are pixels of the design). Keys that are there keep their values, 0 included.
SkinLayout LayoutWithFallback(const UiSettings& settings, const SkinLayout& templateLayout);

// A template place can fall where the file has put something else. Start, Exit and the bar that
// took any value from the template are moved up or down, as little as possible, until they cover
// neither a control the file placed whole nor one moved before them; one that finds no free
// place inside the window stays where it was.
void KeepFallbackButtonsClear(const UiSettings& settings, PixelSize window,
                              SkinPositions& positions);

}  // namespace dorvel
