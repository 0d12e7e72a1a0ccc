#include "image/image_loader.h"

#include "image/hex_reader.h"
#include "image/image_texts.h"
#include "isp/chip_table.h"

namespace dorvel {

void ImageLoader::LoadFileForChip(const std::string& chipName) {
    m_state.chipName = chipName;
    m_state.chipIndex = FindChipRow(chipName.c_str());
    if (g_targetChips[m_state.chipIndex].familyType == kFamily8Bit) {
        LoadKR8File();
    } else {
        LoadImageForChip();
    }
}

void ImageLoader::CheckRolling(const std::string& imagePath) {
    m_state.iniPath = CompanionIniPath(imagePath);
    m_state.rollingEnabled = m_host.CheckRollingDefinition(m_state);
    m_host.EnableRollingControls(m_state.rollingEnabled);
}

std::size_t ImageLoader::OpenImageFile() {
    m_state.imageKind = kImageKindNone;
    const auto chosen =
        m_prompts.OpenFile(image_texts::kOpenDialogTitle, image_texts::kHexBinFilter);
    if (!chosen || chosen->empty()) {
        return 0;
    }
    m_state.imagePath = *chosen;
    const ImageKind kind = ImageKindOfPath(*chosen);
    const std::uint8_t fill = FillValueForRow(m_state.chipIndex);
    std::size_t result = 0;
    if (kind == kImageKindHex) {
        m_state.imageKind = kind;
        result = LoadHexFile(*chosen, m_state.image, fill, m_prompts);
    } else if (kind == kImageKindBin) {
        m_state.imageKind = kind;
        const BinLoadResult bin = LoadBinFile(*chosen, m_state.image, fill);
        if (bin.status != BinStatus::kLoaded) {
            return 0;
        }
        result = bin.length;
    } else {
        return 0;
    }
    CheckRolling(*chosen);
    return result;
}

void ImageLoader::LoadImageForChip() {
    if (OpenImageFile() == 0) {
        return;
    }
    m_host.SetImageLoaded(true);
    m_host.ShowPasswordBox(false);
    m_host.EnableCodeSecurityButtons(true);
}

}  // namespace dorvel
