#pragma once

#include <QRect>
#include <QSize>

#include "config/ui_settings.h"

namespace dorvel {

// The skin is designed for a window of 534 x 294 pixels.
inline constexpr double kDesignWidth = 534.0;
inline constexpr double kDesignHeight = 294.0;

struct SkinScale {
    double sx = 1.0;
    double sy = 1.0;
};

// The window rectangle counted inclusively (one more than its size in each direction), so that a
// window of 533 x 293 pixels has both factors exactly 1.
SkinScale ScaleForWindow(QSize windowSize);

struct SkinPositions {
    QRect start;
    QRect checkDevice;
    QRect exit;
    QRect progress;
    QRect programMessage;
    QRect warning1;
    QRect warning2;
};

// Every moved control's rectangle in the window. Positions and the widths of the progress bar
// and the texts scale; button sizes and the bar's height do not. Scaled values are truncated.
// The text sizes are those of the controls before the move (their template sizes).
SkinPositions ComputeSkinPositions(SkinScale scale, const SkinLayout& layout,
                                   QSize programMessageSize, QSize warning1Size,
                                   QSize warning2Size);

}  // namespace dorvel
