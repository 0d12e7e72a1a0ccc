#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace dorvel {

// The program's own numeric resources: find one by ID and get its bytes. The bytes stay valid as
// long as the source lives.
class ResourceSource {
public:
    virtual ~ResourceSource() = default;
    virtual std::optional<std::span<const std::uint8_t>> Find(std::uint32_t id) const = 0;
};

// Resources held in memory: what the appended-resource reader builds, and what tests use.
class MemoryResourceSource : public ResourceSource {
public:
    std::optional<std::span<const std::uint8_t>> Find(std::uint32_t id) const override;

    void Set(std::uint32_t id, std::vector<std::uint8_t> bytes) {
        m_resources[id] = std::move(bytes);
    }
    void Remove(std::uint32_t id) { m_resources.erase(id); }
    bool Empty() const { return m_resources.empty(); }
    const std::map<std::uint32_t, std::vector<std::uint8_t>>& All() const { return m_resources; }

private:
    std::map<std::uint32_t, std::vector<std::uint8_t>> m_resources;
};

}  // namespace dorvel
