/*
 * Turns design-space layout boxes into window pixel rectangles. ScaleForWindow gives the factors
 * that ComputeSkinPositions applies to each control. LayoutWithFallback fills each missing layout
 * key from a template. KeepFallbackButtonsClear then moves template-placed controls vertically off
 * the ones the file placed. ScaleToDpi converts lengths and rectangles for a display DPI with
 * rounding.
 */
#include "config/skin_geometry.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace dorvel {

// The comparisons are inclusive, so edges that meet at a shared coordinate count as overlapping.
// An empty rectangle never intersects anything.
bool PixelRect::Intersects(const PixelRect& other) const {
    return !IsEmpty() && !other.IsEmpty() && left <= other.Right() && other.left <= Right() &&
           top <= other.Bottom() && other.top <= Bottom();
}

// No emptiness check is made here: an empty rectangle positioned inside still counts as contained.
bool PixelRect::Contains(const PixelRect& other) const {
    return other.left >= left && other.top >= top && other.Right() <= Right() &&
           other.Bottom() <= Bottom();
}

namespace {

// Truncates toward zero, so 12.9 gives 12 and -0.5 gives 0.
int Trunc(double value) {
    return static_cast<int>(value);
}

// Position and width are scaled, but the height stays as the caller measured it.
PixelRect TextRect(SkinScale scale, const LayoutBox& box, PixelSize size) {
    return PixelRect{Trunc(box.startX * scale.sx), Trunc(box.startY * scale.sy),
                     Trunc(size.width * scale.sx), size.height};
}

}  // namespace

SkinScale ScaleForWindow(PixelSize windowSize) {
    return SkinScale{(windowSize.width + 1) / kDesignWidth,
                     (windowSize.height + 1) / kDesignHeight};
}

SkinPositions ComputeSkinPositions(SkinScale scale, const SkinLayout& layout,
                                   PixelSize programMessageSize, PixelSize warning1Size,
                                   PixelSize warning2Size) {
    const LayoutBox& start = layout.startButton;
    const LayoutBox& exit = layout.exitButton;
    const LayoutBox& progress = layout.progress;
    SkinPositions p;
    // The start button is centred across the scaled design width, so layout.startButton.startX is
    // not used. With a scaled width of 800 and a button width of 100, left is 350. Its size is
    // left unscaled.
    p.start = PixelRect{Trunc(scale.sx * kDesignWidth * 0.5 - 0.5 * start.width),
                        Trunc(start.startY * scale.sy), start.width, start.height};
    // The check-device button sits at design point (30, 112) and borrows the start button's size.
    p.checkDevice =
        PixelRect{Trunc(scale.sx * 30), Trunc(scale.sy * 112), start.width, start.height};
    p.exit = PixelRect{Trunc(exit.startX * scale.sx), Trunc(exit.startY * scale.sy), exit.width,
                       exit.height};
    // The progress bar is stretched horizontally only, and its height is unscaled.
    p.progress = PixelRect{Trunc(progress.startX * scale.sx), Trunc(progress.startY * scale.sy),
                           Trunc(scale.sx * progress.width), progress.height};
    p.programMessage = TextRect(scale, layout.programMessage, programMessageSize);
    p.warning1 = TextRect(scale, layout.warningMessage1, warning1Size);
    p.warning2 = TextRect(scale, layout.warningMessage2, warning2Size);
    return p;
}

namespace {

struct BoxSection {
    const char* section;
    LayoutBox SkinLayout::*box;
};

// Pairs each INI section with its box in SkinLayout, so fallback code can loop over the boxes with
// member pointers instead of naming each one.
const BoxSection kSections[] = {
    {"StartButtonInfo", &SkinLayout::startButton},
    {"ExitButtonInfo", &SkinLayout::exitButton},
    {"ProgressInfo", &SkinLayout::progress},
    {"ProgramMessageInfo", &SkinLayout::programMessage},
    {"WarningMessage1Info", &SkinLayout::warningMessage1},
    {"WarningMessage2Info", &SkinLayout::warningMessage2},
};

// The four keys of every box section, each paired with its LayoutBox field and used together with
// kSections.
const struct {
    const char* key;
    int32_t LayoutBox::*field;
} kFields[] = {
    {"StartX", &LayoutBox::startX},
    {"StartY", &LayoutBox::startY},
    {"Width", &LayoutBox::width},
    {"Height", &LayoutBox::height},
};

// A box counts as placed by the file only when all four of its keys were present.
bool AnyKeyMissing(const UiSettings& settings, const char* section) {
    for (const auto& field : kFields) {
        if (IsKeyMissing(settings, section, field.key)) {
            return true;
        }
    }
    return false;
}

bool Clear(const PixelRect& rect, const std::vector<PixelRect>& taken) {
    for (const PixelRect& other : taken) {
        if (rect.Intersects(other)) {
            return false;
        }
    }
    return true;
}

// The top nearest to `rect`'s own at which it lies inside the window and clear of `taken`: just
// above or just below one of the taken rectangles.
std::optional<int> NearestClearTop(const PixelRect& rect, const std::vector<PixelRect>& taken,
                                   const PixelRect& window) {
    constexpr int kGap = 4;
    std::optional<int> best;
    for (const PixelRect& other : taken) {
        // There are two candidates per taken rectangle: kGap pixels below its Bottom(), or the
        // rectangle's own height plus kGap above its top. With other top 100, Bottom() 129 and
        // height 20, these are 134 and 76.
        for (const int top : {other.Bottom() + 1 + kGap, other.top - kGap - rect.height}) {
            const PixelRect moved{rect.left, top, rect.width, rect.height};
            if (!window.Contains(moved) || !Clear(moved, taken)) {
                continue;
            }
            // The smallest distance from the original top wins, and on a tie the first candidate
            // found is kept.
            if (!best || std::abs(top - rect.top) < std::abs(*best - rect.top)) {
                best = top;
            }
        }
    }
    return best;
}

}  // namespace

// File-placed rectangles never move. Template-placed ones are handled in the order start, exit,
// progress. Each is checked against the file's rectangles and those already handled, and is moved
// only vertically. If no clear spot fits the window, it stays where it was.
void KeepFallbackButtonsClear(const UiSettings& settings, PixelSize window,
                              SkinPositions& positions) {
    struct Placed {
        PixelRect* rect;
        bool fromFile;
    };
    const Placed placed[] = {
        {&positions.start, !AnyKeyMissing(settings, "StartButtonInfo")},
        {&positions.exit, !AnyKeyMissing(settings, "ExitButtonInfo")},
        {&positions.progress, !AnyKeyMissing(settings, "ProgressInfo")},
    };
    std::vector<PixelRect> taken;
    for (const Placed& p : placed) {
        if (p.fromFile) {
            taken.push_back(*p.rect);
        }
    }
    const PixelRect area{0, 0, window.width, window.height};
    for (const Placed& p : placed) {
        // Empty fallback rectangles are skipped and never block others.
        if (p.fromFile || p.rect->IsEmpty()) {
            continue;
        }
        if (!Clear(*p.rect, taken)) {
            if (const std::optional<int> top = NearestClearTop(*p.rect, taken, area)) {
                p.rect->top = *top;
            }
        }
        taken.push_back(*p.rect);
    }
}

SkinLayout LayoutWithFallback(const UiSettings& settings, const SkinLayout& templateLayout) {
    SkinLayout layout = settings.layout;
    for (const BoxSection& section : kSections) {
        for (const auto& field : kFields) {
            // Only keys that were read can be missing; the others keep the file's (unused) 0.
            if (IsKeyMissing(settings, section.section, field.key)) {
                // The member pointers select the box in each layout, then the field in that box.
                layout.*section.box.*field.field = templateLayout.*section.box.*field.field;
            }
        }
    }
    return layout;
}

int ScaleToDpi(int length, int dpi) {
    const int64_t scaled = int64_t{length} * dpi;
    const int64_t half = kDesignDpi / 2;
    // The 64-bit product cannot overflow for int inputs. Negative values are rounded as their
    // mirror, so -x always gives minus the result for x.
    return static_cast<int>(scaled >= 0 ? (scaled + half) / kDesignDpi
                                        : -((-scaled + half) / kDesignDpi));
}

// The edges are rounded rather than the width, so two rectangles sharing an edge still share it
// after scaling, and the width is the difference of the rounded edges.
PixelRect ScaleToDpi(const PixelRect& rect, int dpi) {
    const int left = ScaleToDpi(rect.left, dpi), top = ScaleToDpi(rect.top, dpi);
    return PixelRect{left, top, ScaleToDpi(rect.left + rect.width, dpi) - left,
                     ScaleToDpi(rect.top + rect.height, dpi) - top};
}

}  // namespace dorvel
