// The skinned window's geometry, which the Qt window and the Win32 window both take from here.

#include "config/skin_geometry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvel {

void PrintTo(const PixelRect& r, std::ostream* out) {
    *out << "{" << r.left << ", " << r.top << ", " << r.width << " x " << r.height << "}";
}

namespace {

SkinLayout DesignLayout() {
    SkinLayout layout;
    layout.startButton = {0, 230, 120, 40};
    layout.exitButton = {500, 5, 25, 25};
    layout.progress = {20, 200, 490, 16};
    layout.programMessage = {40, 150, 0, 0};
    layout.warningMessage1 = {40, 60, 0, 0};
    layout.warningMessage2 = {40, 80, 0, 0};
    return layout;
}

TEST(SkinGeometry, PositionsScaleWithTheWindowButButtonSizesAndBarHeightDoNot) {
    const struct {
        PixelSize window;
        PixelRect start, exit, progress, message;
    } cases[] = {
        // The template's size: factors of exactly 1, the Start button centred.
        {{533, 293}, {207, 230, 120, 40}, {500, 5, 25, 25}, {20, 200, 490, 16}, {40, 150, 300, 20}},
        // Twice as wide and high (counted inclusively): positions and widths double, truncated.
        {{1067, 587},
         {474, 460, 120, 40},
         {1000, 10, 25, 25},
         {40, 400, 980, 16},
         {80, 300, 600, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.window.width) + " x " + std::to_string(c.window.height));
        const SkinPositions p = ComputeSkinPositions(ScaleForWindow(c.window), DesignLayout(),
                                                     {300, 20}, {200, 18}, {200, 18});
        EXPECT_EQ(p.start, c.start);
        EXPECT_EQ(p.exit, c.exit);
        EXPECT_EQ(p.progress, c.progress);
        EXPECT_EQ(p.programMessage, c.message);
    }
}

// A file that places the bar where the template's Start button would go: Start, taken from the
// template, moves the least it can to clear the bar; Start placed by the file stays.
TEST(SkinGeometry, AButtonFromTheTemplateMovesOffAControlTheFilePlaced) {
    const struct {
        const char* name;
        std::vector<std::string> missing;
        PixelRect progressFromFile;
        int startTop;
    } cases[] = {
        {"moved below the bar", {"StartButtonInfo/StartY"}, {20, 220, 490, 16}, 240},
        {"moved above the bar", {"StartButtonInfo/StartY"}, {20, 250, 490, 16}, 206},
        {"placed by the file, kept", {}, {20, 220, 490, 16}, 230},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UiSettings settings;
        settings.missingKeys = c.missing;
        SkinPositions positions;
        positions.start = {207, 230, 120, 40};
        positions.progress = c.progressFromFile;
        positions.exit = {500, 5, 25, 25};
        KeepFallbackButtonsClear(settings, {533, 293}, positions);
        EXPECT_EQ(positions.start.top, c.startTop);
        EXPECT_EQ(positions.progress, c.progressFromFile);
    }
}

TEST(SkinGeometry, RectanglesMeetOnlyWhereAPixelIsShared) {
    const PixelRect a{0, 0, 10, 10};
    EXPECT_TRUE(a.Intersects({9, 9, 5, 5}));
    EXPECT_FALSE(a.Intersects({10, 0, 5, 5})) << "touching edges share no pixel";
    EXPECT_FALSE(a.Intersects({2, 2, 0, 5})) << "an empty rectangle meets nothing";
    EXPECT_TRUE(a.Contains({0, 0, 10, 10}));
    EXPECT_FALSE(a.Contains({1, 1, 10, 10}));
}

}  // namespace
// On a screen of another DPI every place scales from its edges: neighbours still meet, nothing
// drifts, and 96 dpi leaves the design as it is.
TEST(SkinGeometry, PlacesScaleToTheScreensDpiFromTheirEdges) {
    struct Case {
        int dpi;
        PixelRect design;
        PixelRect scaled;
    };
    const Case cases[] = {
        {96, {93, 94, 105, 23}, {93, 94, 105, 23}},
        {144, {93, 94, 105, 23}, {140, 141, 157, 35}},  // 139.5 -> 140, 297 - 140, 175.5 -> 176
        {192, {1, 1, 1, 1}, {2, 2, 2, 2}},
        {120, {0, 0, 533, 293}, {0, 0, 666, 366}},
        {120, {1, 0, 1, 3}, {1, 0, 2, 4}},  // edges 1.25 -> 1 and 2.5 -> 3: one pixel becomes two
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dpi) + " dpi");
        EXPECT_EQ(ScaleToDpi(c.design, c.dpi), c.scaled);
    }
    // Two places that meet at 96 dpi still meet, whatever the DPI.
    for (int dpi : {96, 110, 120, 144, 168, 192, 240}) {
        const PixelRect left = ScaleToDpi(PixelRect{10, 10, 37, 5}, dpi);
        const PixelRect right = ScaleToDpi(PixelRect{47, 10, 20, 5}, dpi);
        EXPECT_EQ(left.left + left.width, right.left) << dpi << " dpi";
    }
}

}  // namespace dorvel
