#pragma once

#include <cstdint>
#include <optional>

namespace dorvel {

class HidLink;

// The check-device query: asks the product in device slot 0 of `link` for its release number
// (REV). Empty when the product does not take the query or does not answer it.
std::optional<uint16_t> QueryProductRevision(HidLink& link);

}  // namespace dorvel
