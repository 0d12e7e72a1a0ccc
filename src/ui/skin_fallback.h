#pragma once

#include <QSize>

#include "config/ui_settings.h"
#include "ui/skin_layout.h"

namespace dorvel {

// The layout of the settings with every missing key replaced by the same value of
// `templateLayout` (the controls' places in the window's template, in pixels, which at the
// template's size are pixels of the design). Keys that are there keep their values, 0 included.
SkinLayout LayoutWithFallback(const UiSettings& settings, const SkinLayout& templateLayout);

// A template place can fall where the file has put something else. Start, Exit and the bar that
// took any value from the template are moved up or down, as little as possible, until they cover
// neither a control the file placed whole nor one moved before them; one that finds no free
// place inside the window stays where it was.
void KeepFallbackButtonsClear(const UiSettings& settings, QSize window, SkinPositions& positions);

}  // namespace dorvel
