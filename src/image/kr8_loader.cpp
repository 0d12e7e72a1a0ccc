/*
 * Loads a KR8 file for an 8-bit chip. It shows the dialog, acts on the reader's status, and checks
 * the header against chipName. It then copies the image part into the buffer from offset 0 and
 * leaves the bytes after it as they were.
 */
#include <algorithm>

#include "image/firmware_messages.h"
#include "image/image_loader.h"
#include "image/image_texts.h"
#include "isp/chip_table.h"

namespace dorvel {

// A refused file leaves no image looking loaded: the chip just picked may not be the one the
// previous image was made for.
void ImageLoader::LoadKR8File() {
    // The controls switch to the password layout before the dialog, so they stay that way even
    // when the user cancels.
    m_host.EnableCodeSecurityButtons(false);
    m_host.ShowPasswordBox(true);
    const auto chosen = m_prompts.OpenFile(image_texts::kOpenDialogTitle, image_texts::kKr8Filter);
    if (!chosen || chosen->empty()) {
        m_state.rollingEnabled = false;
        m_host.SetImageLoaded(false);
        return;
    }
    const Kr8File file = ReadKr8File(*chosen);
    switch (file.status) {
        case Kr8Status::kOpenFailed:
        case Kr8Status::kReadFailed:
            m_prompts.ShowMessage(kApplicationCaption, *chosen + ": " + file.systemError,
                                  PromptIcon::kNone);
            m_host.SetImageLoaded(false);
            return;
        case Kr8Status::kTooShort:
            m_prompts.ShowMessage(kApplicationCaption, image_texts::kKr8TooShort,
                                  PromptIcon::kNone);
            m_host.SetImageLoaded(false);
            return;
        case Kr8Status::kRead:
            break;
    }
    if (!Kr8HeaderNamesChip(file, m_state.chipName)) {
        Refuse(firmware_messages::Kr8NotForChip(*chosen, m_state.chipName));
        m_host.SetImageLoaded(false);
        return;
    }
    // No fill comes before this copy, so bytes past the image keep what an earlier load left.
    // Under the default cap, file.image holds at most 0x8400 - 256 = 33,536 bytes, well inside the
    // buffer.
    std::copy(file.image.begin(), file.image.end(), m_state.image.data());
    CheckRolling(*chosen);
    m_state.chipIndex = FindChipRow(m_state.chipName.c_str());
    m_state.loadedPath = *chosen;
    m_state.loadedSha256 = file.sha256;
    m_host.SetImageLoaded(true);
}

}  // namespace dorvel
