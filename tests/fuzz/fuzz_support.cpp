/*
 * Gives every fuzz target a per-process scratch folder, file writing into it, tree listing and
 * removal, a property check that aborts, and prompts with scripted answers. ScratchFolder makes
 * the folder through MakeScratch on its first call and registers its removal at exit, so the first
 * WriteScratchFile call creates it.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace dorvel::fuzz {
namespace {

// Tries /dev/shm, then $TMPDIR (or /tmp when unset), then /tmp; mkdtemp rewrites the XXXXXX inside
// pattern, so pattern becomes the made path.
std::string MakeScratch() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string bases[] = {"/dev/shm", tmp != nullptr ? tmp : "/tmp", "/tmp"};
    for (const std::string& base : bases) {
        std::string pattern = base + "/dorvel-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            return pattern;
        }
    }
    // PropertyFailed never returns, so failing every base aborts the run here.
    PropertyFailed("no scratch folder could be made");
}

void RemoveScratchAtExit() {
    RemoveTree(ScratchFolder());
}

}  // namespace

const std::string& ScratchFolder() {
    // Never destroyed: the clean-up at exit still needs it.
    static const std::string* folder = [] {
        auto* made = new std::string(MakeScratch());
        // Registered inside the one-time initializer, so the removal handler is added only once
        // per process.
        std::atexit(RemoveScratchAtExit);
        return made;
    }();
    return *folder;
}

std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = ScratchFolder() + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Require(fd >= 0, "scratch file cannot be written", path);
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop resumes at done; a zero or negative
    // result aborts rather than looping forever.
    while (done < size) {
        const ssize_t written = ::write(fd, data + done, size - done);
        Require(written > 0, "scratch file cannot be written", path);
        done += static_cast<size_t>(written);
    }
    ::close(fd);
    return path;
}

std::vector<std::string> ListTree(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> paths;
    std::error_code error;
    // An iteration error ends the loop quietly, returning the paths listed so far.
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        paths.push_back(fs::relative(it->path(), folder).string());
    }
    // Directory order is unspecified, so sorting makes two listings comparable.
    std::sort(paths.begin(), paths.end());
    return paths;
}

void RemoveTree(const std::string& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

void PropertyFailed(const char* what, const std::string& detail) {
    std::fprintf(stderr, "\n*** property failed: %s%s%s\n", what, detail.empty() ? "" : ": ",
                 detail.c_str());
    std::abort();
}

void ScriptedPrompts::ShowMessage(const std::string&, const std::string& text, PromptIcon) {
    messages.push_back(text);
}

bool ScriptedPrompts::AskYesNo(const std::string&, const std::string&, PromptIcon) {
    ++questions;
    return answerYes;
}

std::optional<std::string> ScriptedPrompts::OpenFile(const std::string&, const std::string&) {
    return fileToOpen;
}

}  // namespace dorvel::fuzz
