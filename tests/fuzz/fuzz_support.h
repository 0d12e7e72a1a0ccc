#pragma once

// What every fuzz target shares: a private scratch folder on a memory file system, scripted
// prompts, and a property check that stops the run the way a crash does.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/user_prompts.h"

namespace dorvel::fuzz {

// The process's own scratch folder: /dev/shm when it is writable (no disk writes, fsync is
// cheap), else $TMPDIR or /tmp. Created on first use with mode 0700, removed at exit.
const std::string& ScratchFolder();

// Writes the bytes to <scratch>/<name>, replacing what was there, and returns the path.
std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size);

// Every path below `folder`, relative to it, in sorted order (symbolic links listed, not
// followed).
std::vector<std::string> ListTree(const std::string& folder);

// Removes a folder and everything below it; a missing folder is fine.
void RemoveTree(const std::string& folder);

// A property of the code under test did not hold: prints what and aborts, so that libFuzzer
// keeps the input as a crash.
[[noreturn]] void PropertyFailed(const char* what, const std::string& detail = {});

inline void Require(bool holds, const char* what, const std::string& detail = {}) {
    if (!holds) {
        PropertyFailed(what, detail);
    }
}

// Prompts with scripted answers that record every message shown.
class ScriptedPrompts : public UserPrompts {
public:
    void ShowMessage(const std::string& caption, const std::string& text, PromptIcon icon) override;
    bool AskYesNo(const std::string& caption, const std::string& text, PromptIcon icon) override;
    std::optional<std::string> OpenFile(const std::string& title,
                                        const std::string& filter) override;

    std::optional<std::string> fileToOpen;
    bool answerYes = false;
    std::vector<std::string> messages;
    int questions = 0;
};

}  // namespace dorvel::fuzz
