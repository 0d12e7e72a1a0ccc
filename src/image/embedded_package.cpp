/*
 * Fills the image loader's state from a resource source: chip name and chip row, firmware image,
 * code-security level, then password, VID and PID texts, and finally hands the source to the host
 * for its settings and marks the image loaded. A refused image returns false before any text is
 * set or the host is told anything.
 */
#include <algorithm>

#include "image/image_loader.h"
#include "image/image_texts.h"
#include "image/package_resources.h"
#include "isp/chip_table.h"

namespace dorvel {

namespace {

// An empty text read for `id` yields `defaultText` instead.
std::string TextOrDefault(const ResourceSource& resources, std::uint32_t id,
                          const char* defaultText) {
    std::string text = ReadTextResource(resources, id);
    return text.empty() ? std::string(defaultText) : text;
}

}  // namespace

bool ImageLoader::LoadEmbeddedPackage(const ResourceSource& resources) {
    m_state.chipName = ReadTextResource(resources, kResourceChipName);
    m_state.chipIndex = FindChipRow(m_state.chipName.c_str());
    if (const auto image = resources.Find(kResourceImage)) {
        const std::size_t limit = PackageImageLimit(g_targetChips[m_state.chipIndex].familyType);
        // A limit of 0 means the chip family takes no packaged image, and a failure here leaves
        // chipName and chipIndex already changed.
        if (limit == 0 || image->size() > limit) {
            return false;
        }
        std::copy(image->begin(), image->end(), m_state.image.data());
    }
    // Only the first byte counts; an empty resource leaves codeSecurity as it was.
    if (const auto level = resources.Find(kResourceCodeSecurity); level && !level->empty()) {
        m_state.codeSecurity = level->front();
    }
    m_host.SetPasswordText(
        TextOrDefault(resources, kResourcePassword, image_texts::kDefaultPassword));
    m_host.SetVidText(TextOrDefault(resources, kResourceVid, image_texts::kDefaultVid));
    m_host.SetPidText(TextOrDefault(resources, kResourcePid, image_texts::kDefaultPid));
    m_host.ExtractSettings(resources);
    // Set only after every field and text above is in place.
    m_host.SetImageLoaded(true);
    return true;
}

}  // namespace dorvel
