/*
 * Carries out the window's HEX/BIN load. It shows the file dialog through the prompts, fills with
 * the chip row's value, runs the matching reader, gives a refusal when the reader stayed silent,
 * and runs the rolling-code check through the host. 8-bit chips go to the KR8 loader instead.
 * OpenImageFile's byte count decides whether LoadImageForChip shows an image as loaded. Every
 * loader writes the shared ImageLoadState.
 */
#include "image/image_loader.h"

#include "image/firmware_messages.h"
#include "image/hex_reader.h"
#include "image/image_texts.h"
#include "isp/chip_table.h"
#include "platform/file.h"

namespace dorvel {
namespace {

// Passes the HEX reader's boxes on and remembers whether it said anything, so that a refusal it
// was silent about still gets a reason.
class NoticingPrompts : public UserPrompts {
public:
    explicit NoticingPrompts(UserPrompts& inner) : m_inner(inner) {}
    void ShowMessage(const std::string& caption, const std::string& text,
                     PromptIcon icon) override {
        // Only boxes count as speaking; a file dialog passed through leaves m_said unchanged.
        m_said = true;
        m_inner.ShowMessage(caption, text, icon);
    }
    bool AskYesNo(const std::string& caption, const std::string& text, PromptIcon icon) override {
        m_said = true;
        return m_inner.AskYesNo(caption, text, icon);
    }
    std::optional<std::string> OpenFile(const std::string& title,
                                        const std::string& filter) override {
        return m_inner.OpenFile(title, filter);
    }
    bool Said() const { return m_said; }

private:
    UserPrompts& m_inner;
    bool m_said = false;
};

}  // namespace

void ImageLoader::LoadFileForChip(const std::string& chipName) {
    m_state.chipName = chipName;
    // chipIndex is set before either branch, because OpenImageFile reads it for the fill value and
    // the 8-bit test indexes g_targetChips with it.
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

void ImageLoader::Refuse(const std::string& why) {
    m_prompts.ShowMessage(kApplicationCaption, why, PromptIcon::kNone);
}

std::size_t ImageLoader::OpenImageFile() {
    namespace say = firmware_messages;
    // Cleared first, so a cancelled or refused choice leaves no kind behind.
    m_state.imageKind = kImageKindNone;
    const auto chosen =
        m_prompts.OpenFile(image_texts::kOpenDialogTitle, image_texts::kHexBinFilter);
    if (!chosen || chosen->empty()) {
        return 0;
    }
    const std::string& path = *chosen;
    m_state.imagePath = path;
    const ImageKind kind = ImageKindOfPath(path);
    const std::uint8_t fill = FillValueForRow(m_state.chipIndex);
    std::size_t result = 0;
    if (kind == kImageKindHex) {
        m_state.imageKind = kind;
        NoticingPrompts reader(m_prompts);
        const HexLoadResult hex = ReadHexFile(path, m_state.image, fill, reader, m_state.digest);
        result = hex.count;
        m_state.loadedSha256 = hex.sha256;
        // A zero count with no box from the reader means it stayed silent, because the file could
        // not be opened or placed no byte. The reason is then taken from the path.
        if (result == 0 && !reader.Said()) {
            Refuse(say::HexNotLoaded(path, UnreadableReason(path)));
        }
    } else if (kind == kImageKindBin) {
        m_state.imageKind = kind;
        const BinLoadResult bin = LoadBinFile(path, m_state.image, fill, m_state.digest);
        switch (bin.status) {
            case BinStatus::kLoaded:
                // An empty BIN is reported but does not return early. The result becomes 0 below,
                // so the caller treats it as not loaded, yet its digest is kept and the rolling
                // check still runs.
                if (bin.length == 0) {
                    Refuse(say::BinEmpty(path));
                }
                break;
            case BinStatus::kTooLarge:
                Refuse(say::BinTooLarge(path, m_state.chipName, bin.length, kImageSize));
                return 0;
            case BinStatus::kOpenFailed:
            case BinStatus::kReadFailed:
                Refuse(say::CannotRead(path, UnreadableReason(path)));
                return 0;
        }
        result = bin.length;
        m_state.loadedSha256 = bin.sha256;
    } else {
        Refuse(say::NeitherHexNorBin(path));
        return 0;
    }
    // Reached after every HEX result and every BIN that was read, including a zero count. So the
    // INI path and rolling state follow the chosen file even when nothing loaded.
    CheckRolling(path);
    return result;
}

// Whatever did not load leaves no image looking loaded: a failed HEX or BIN load has already
// overwritten the buffer, and the chip just picked may not be the one the old image was for.
void ImageLoader::LoadImageForChip() {
    if (OpenImageFile() == 0) {
        m_host.SetImageLoaded(false);
        return;
    }
    m_state.loadedPath = m_state.imagePath;
    m_host.SetImageLoaded(true);
    m_host.ShowPasswordBox(false);
    m_host.EnableCodeSecurityButtons(true);
}

}  // namespace dorvel
