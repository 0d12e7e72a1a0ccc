#pragma once

#include <cstdint>
#include <optional>

namespace dorvel {

// The check-device query: asks the product attached in device slot 0 for its release number
// (REV). Empty when the product does not take the query or does not answer it.
std::optional<uint16_t> QueryProductRevision();

}  // namespace dorvel
