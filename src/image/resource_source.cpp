/*
 * Finds an in-memory resource by ID and returns a view of its stored bytes, or none.
 */
#include "image/resource_source.h"

namespace dorvel {

std::optional<std::span<const std::uint8_t>> MemoryResourceSource::Find(std::uint32_t id) const {
    const auto found = m_resources.find(id);
    if (found == m_resources.end()) {
        return std::nullopt;
    }
    return std::span<const std::uint8_t>(found->second);
}

}  // namespace dorvel
