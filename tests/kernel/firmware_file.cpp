/*
 * Drives the image loader with no window: PathPrompts answers every file dialog with the given
 * path and gathers the loader's messages, HeadlessImageLoadHost records whether an image was
 * taken, and LoadFirmwareForChip turns a failed load into an error built from those messages.
 */
#include "firmware_file.h"

#include "image/headless_image_host.h"
#include "image/image_loader.h"
#include "image/user_prompts.h"

namespace dorvel::kernel {
namespace {

class PathPrompts : public UserPrompts {
public:
    explicit PathPrompts(std::string path) : m_path(std::move(path)) {}
    void ShowMessage(const std::string& caption, const std::string& text, PromptIcon) override {
        // Joins every message, in order, into one line: captions "A" and "B" give "A: x; B: y",
        // which becomes the tail of the error text.
        m_messages += (m_messages.empty() ? "" : "; ") + caption + ": " + text;
    }
    bool AskYesNo(const std::string&, const std::string&, PromptIcon) override { return false; }
    std::optional<std::string> OpenFile(const std::string&, const std::string&) override {
        return m_path;
    }
    const std::string& Messages() const { return m_messages; }

private:
    std::string m_path;
    std::string m_messages;
};

}  // namespace

bool LoadFirmwareForChip(const std::string& chipName, const std::string& path,
                         ImageLoadState& state, std::string& error) {
    PathPrompts prompts(path);
    HeadlessImageLoadHost host;
    ImageLoader loader(state, host, prompts);
    loader.LoadFileForChip(chipName);
    if (!host.imageLoaded) {
        error = path + " was not loaded for " + chipName +
                (prompts.Messages().empty() ? "" : ": " + prompts.Messages());
    }
    return host.imageLoaded;
}

}  // namespace dorvel::kernel
