#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hid/hid_link.h"
#include "image/image_load_host.h"

namespace dorvel::cli {

// What a unit waited for is searched under: the product's IDs, then the chip's boot loader.
struct UnitSearch {
    std::string vidBox;
    std::string pidBox;
    int reportSize = 0;
};

// The instances of the units the search finds now; none is an empty list. Silent: shows no box.
// It sets nothing in state but the chip's row, from its chip name.
std::vector<std::string> UnitsPresent(HidLink& link, const UnitSearch& search,
                                      ImageLoadState& state);

// Looks again and again, on the real clock, until a unit that is not in `done` is attached.
// `done` loses the units that have left, so that the next one plugged into the same port counts
// as new. Gives up after `seconds` (none: never) or when the link is stopped; returns whether
// a new unit is there.
bool WaitForNewUnit(HidLink& link, const UnitSearch& search, ImageLoadState& state,
                    std::optional<double> seconds, std::vector<std::string>& done);

}  // namespace dorvel::cli
