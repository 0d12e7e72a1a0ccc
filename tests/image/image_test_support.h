/*
 * Test helpers shared by the image tests: a UserPrompts that answers file dialogs from a queue and
 * records every box shown, a temporary folder that owns the files written into it, and byte
 * helpers for reading files and making recognisable data.
 */
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "image/user_prompts.h"
#include "platform/folders.h"
#include "platform/paths.h"

namespace dorvel::test {

// Answers file dialogs from a script and records every box shown, in order.
class ScriptedPrompts : public UserPrompts {
public:
    struct Shown {
        std::string caption;
        std::string text;
    };
    struct Dialog {
        std::string title;
        std::string filter;
    };

    void ShowMessage(const std::string& caption, const std::string& text, PromptIcon) override {
        messages.push_back({caption, text});
    }
    // Every yes/no question gets no, and it is not recorded in messages.
    bool AskYesNo(const std::string&, const std::string&, PromptIcon) override { return false; }
    std::optional<std::string> OpenFile(const std::string& title,
                                        const std::string& filter) override {
        // The dialog is recorded before the queue is checked, so a cancelled dialog still counts
        // in dialogs.
        dialogs.push_back({title, filter});
        if (answers.empty()) {
            return std::nullopt;
        }
        // Answers are used oldest first; a queued nullopt cancels just as an empty queue does.
        std::optional<std::string> answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const Shown& shown : messages) {
            texts.push_back(shown.text);
        }
        return texts;
    }

    std::deque<std::optional<std::string>> answers;  // nullopt = cancel
    std::vector<Shown> messages;
    std::vector<Dialog> dialogs;
};

// A private folder removed with its contents at the end of the test.
class TempDir {
public:
    TempDir() { m_path = NativePath(CreateTemporaryFolder("dorvel-image-test-").value_or("")); }
    // Copying is removed so that only one object deletes the folder.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        // Removal errors go into ignored instead of being thrown from the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    std::string Path(const std::string& name) const { return (m_path / name).string(); }

    std::string Write(const std::string& name, const std::string& content) const {
        const std::string path = Path(name);
        // Parent folders are made first, so nested names such as settings/Image/background.bmp can
        // be written directly.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // Binary mode writes the bytes unchanged, embedded zeros included.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        return Write(name, std::string(bytes.begin(), bytes.end()));
    }

private:
    std::filesystem::path m_path;
};

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bytes 0, 1, 2, ... wrapping at 251 so that neighbouring blocks differ.
inline std::vector<std::uint8_t> Pattern(std::size_t length, std::uint8_t seed = 0) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        // The sum is taken in size_t before the modulo, so Pattern(4, 250) gives 250, 0, 1, 2.
        bytes[i] = static_cast<std::uint8_t>((i + seed) % 251);
    }
    return bytes;
}

}  // namespace dorvel::test
