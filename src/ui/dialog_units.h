#pragma once

#include <QRect>

namespace dorvel {

// Base units of a template font at 96 dpi: one horizontal dialog unit is baseX / 4 pixels, one
// vertical unit baseY / 8 pixels.
struct DialogFont {
    int baseX;
    int baseY;
};

inline constexpr DialogFont kTemplateFont{6, 13};  // the main window and the about box
inline constexpr DialogFont kSystemFont{8, 16};    // the two list dialogs

// Rounds half away from zero, as Windows' dialog-unit mapping does.
inline int MulDivRound(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : -((-product + half) / denominator));
}

// A template rectangle (left, top, width, height in dialog units) in pixels.
inline QRect DialogRect(int left, int top, int width, int height, DialogFont font = kTemplateFont) {
    const int x0 = MulDivRound(left, font.baseX, 4);
    const int y0 = MulDivRound(top, font.baseY, 8);
    const int x1 = MulDivRound(left + width, font.baseX, 4);
    const int y1 = MulDivRound(top + height, font.baseY, 8);
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace dorvel
