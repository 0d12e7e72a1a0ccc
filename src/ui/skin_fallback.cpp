/*
 * Fills in layout keys that the settings left missing, using the template layout, then moves
 * template-placed Start, Exit and progress rectangles off the controls the file placed completely.
 * kSections and kFields pair each section and key name with a member pointer, so both functions
 * walk the same tables and never name fields one by one. KeepFallbackButtonsClear works on
 * finished window rectangles and uses the same missing-key test to tell which of them the file
 * placed whole.
 */
#include "ui/skin_fallback.h"

#include <cstdlib>
#include <optional>
#include <vector>

namespace dorvel {
namespace {

// Binds an INI section name to the SkinLayout member it fills, so the loops reach each box through
// a member pointer.
struct BoxSection {
    const char* section;
    LayoutBox SkinLayout::*box;
};

const BoxSection kSections[] = {
    {"StartButtonInfo", &SkinLayout::startButton},
    {"ExitButtonInfo", &SkinLayout::exitButton},
    {"ProgressInfo", &SkinLayout::progress},
    {"ProgramMessageInfo", &SkinLayout::programMessage},
    {"WarningMessage1Info", &SkinLayout::warningMessage1},
    {"WarningMessage2Info", &SkinLayout::warningMessage2},
};

// The four keys read for each section, each bound to the LayoutBox field it sets.
const struct {
    const char* key;
    int32_t LayoutBox::*field;
} kFields[] = {
    {"StartX", &LayoutBox::startX},
    {"StartY", &LayoutBox::startY},
    {"Width", &LayoutBox::width},
    {"Height", &LayoutBox::height},
};

// A box counts as the file's own only when all four keys were present; a single missing key makes
// it a template fallback.
bool AnyKeyMissing(const UiSettings& settings, const char* section) {
    for (const auto& field : kFields) {
        if (IsKeyMissing(settings, section, field.key)) {
            return true;
        }
    }
    return false;
}

// QRect::intersects is false when either rectangle is empty, so an empty rectangle never blocks
// and is always clear.
bool Clear(const QRect& rect, const std::vector<QRect>& taken) {
    for (const QRect& other : taken) {
        if (rect.intersects(other)) {
            return false;
        }
    }
    return true;
}

// The top nearest to `rect`'s own at which it lies inside the window and clear of `taken`: just
// above or just below one of the taken rectangles.
std::optional<int> NearestClearTop(const QRect& rect, const std::vector<QRect>& taken,
                                   const QRect& window) {
    // Candidates sit kGap pixels from a neighbour. Example: other spans rows 100..129, so bottom()
    // is 129, and rect is 20 high at top 110. Below gives 129+1+4 = 134 and above gives 100-4-20 =
    // 76. The distances are 24 and 34, so 134 wins if both are inside the window and clear.
    constexpr int kGap = 4;
    std::optional<int> best;
    for (const QRect& other : taken) {
        for (const int top : {other.bottom() + 1 + kGap, other.top() - kGap - rect.height()}) {
            const QRect moved(rect.left(), top, rect.width(), rect.height());
            if (!window.contains(moved) || !Clear(moved, taken)) {
                continue;
            }
            // The strict < keeps the first candidate on a tie, so the order of `taken` decides
            // between equal distances.
            if (!best || std::abs(top - rect.top()) < std::abs(*best - rect.top())) {
                best = top;
            }
        }
    }
    return best;
}

}  // namespace

void KeepFallbackButtonsClear(const UiSettings& settings, QSize window, SkinPositions& positions) {
    struct Placed {
        QRect* rect;
        bool fromFile;
    };
    const Placed placed[] = {
        {&positions.start, !AnyKeyMissing(settings, "StartButtonInfo")},
        {&positions.exit, !AnyKeyMissing(settings, "ExitButtonInfo")},
        {&positions.progress, !AnyKeyMissing(settings, "ProgressInfo")},
    };
    // At first only the file's own rectangles are obstacles; each fallback is appended once it has
    // been handled.
    std::vector<QRect> taken;
    for (const Placed& p : placed) {
        if (p.fromFile) {
            taken.push_back(*p.rect);
        }
    }
    const QRect area(QPoint(0, 0), window);
    for (const Placed& p : placed) {
        // An empty rectangle is neither moved nor added as an obstacle.
        if (p.fromFile || p.rect->isEmpty()) {
            continue;
        }
        if (!Clear(*p.rect, taken)) {
            if (const std::optional<int> top = NearestClearTop(*p.rect, taken, area)) {
                p.rect->moveTop(*top);
            }
        }
        // Added even when no clear top was found and it still overlaps, so later fallbacks avoid
        // it as placed.
        taken.push_back(*p.rect);
    }
}

SkinLayout LayoutWithFallback(const UiSettings& settings, const SkinLayout& templateLayout) {
    SkinLayout layout = settings.layout;
    for (const BoxSection& section : kSections) {
        for (const auto& field : kFields) {
            // Only keys that were read can be missing; the others keep the file's (unused) 0.
            if (IsKeyMissing(settings, section.section, field.key)) {
                // section.box selects the LayoutBox and field.field the int32 inside it, on both
                // sides of the assignment.
                layout.*section.box.*field.field = templateLayout.*section.box.*field.field;
            }
        }
    }
    return layout;
}

}  // namespace dorvel
