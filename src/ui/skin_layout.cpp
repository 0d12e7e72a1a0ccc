/*
 * Turns the design-space layout into window rectangles by multiplying design coordinates by the
 * per-axis scale and truncating each product.
 */
#include "ui/skin_layout.h"

namespace dorvel {
namespace {

// static_cast truncates toward zero, so 12.9 becomes 12 and -0.5 becomes 0.
int Trunc(double value) {
    return static_cast<int>(value);
}

QRect TextRect(SkinScale scale, const LayoutBox& box, QSize size) {
    // Only the width scales; the text's height stays as passed.
    return QRect(Trunc(box.startX * scale.sx), Trunc(box.startY * scale.sy),
                 Trunc(size.width() * scale.sx), size.height());
}

}  // namespace

SkinScale ScaleForWindow(QSize windowSize) {
    // Example: a 1067 x 587 window gives (1068/534, 588/294) = (2.0, 2.0).
    return SkinScale{(windowSize.width() + 1) / kDesignWidth,
                     (windowSize.height() + 1) / kDesignHeight};
}

SkinPositions ComputeSkinPositions(SkinScale scale, const SkinLayout& layout,
                                   QSize programMessageSize, QSize warning1Size,
                                   QSize warning2Size) {
    const LayoutBox& start = layout.startButton;
    const LayoutBox& exit = layout.exitButton;
    const LayoutBox& progress = layout.progress;
    SkinPositions p;
    // Start is centred horizontally and startX is ignored: with sx 1 and width 80, 267 - 40 = 227.
    p.start = QRect(Trunc(scale.sx * kDesignWidth * 0.5 - 0.5 * start.width),
                    Trunc(start.startY * scale.sy), start.width, start.height);
    // Check Device sits at the fixed design point (30, 112) and takes Start's size.
    p.checkDevice = QRect(Trunc(scale.sx * 30), Trunc(scale.sy * 112), start.width, start.height);
    p.exit = QRect(Trunc(exit.startX * scale.sx), Trunc(exit.startY * scale.sy), exit.width,
                   exit.height);
    p.progress = QRect(Trunc(progress.startX * scale.sx), Trunc(progress.startY * scale.sy),
                       Trunc(scale.sx * progress.width), progress.height);
    p.programMessage = TextRect(scale, layout.programMessage, programMessageSize);
    p.warning1 = TextRect(scale, layout.warningMessage1, warning1Size);
    p.warning2 = TextRect(scale, layout.warningMessage2, warning2Size);
    return p;
}

}  // namespace dorvel
