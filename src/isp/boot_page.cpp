/*
 * Finds, reads and checks the chip's option-page image, and builds a synthetic one for tests.
 * LoadInstalledBootPage walks BootPageCandidates in order and hands the first existing path to
 * LoadBootPageFile, which accepts only a file of exactly kBootPageSize bytes. ReadBootPage wraps
 * any BootPageSource, re-checks the size and supplies a missing error text. Callers therefore get
 * the same kind of result whether the page came from disk or from TestBootPageSource. Paths travel
 * as UTF-8 strings and become filesystem paths only where used, through NativePath.
 */
#include "isp/boot_page.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/paths.h"

namespace dorvel {
namespace {

namespace fs = std::filesystem;

// An empty ProgramPath gives an empty path, and BootPageCandidates then returns no candidates at
// all.
fs::path ExecutableDir() {
    const std::string self = ProgramPath();
    return self.empty() ? fs::path() : NativePath(self).parent_path();
}

// Builds the list anew from BootPageCandidates rather than reusing the list that was searched. Two
// paths a and b give "a, b".
std::string JoinedCandidates() {
    std::string text;
    for (const std::string& path : BootPageCandidates()) {
        text += text.empty() ? path : ", " + path;
    }
    return text;
}

}  // namespace

std::vector<std::string> BootPageCandidates() {
    // A variable that is set but empty counts as unset, so the search near the executable still
    // runs.
    if (const auto dir = EnvironmentValue(kBootPageDirVariable); dir && !dir->empty()) {
        return {Utf8Path(NativePath(*dir) / kBootPageFileName)};
    }
    const fs::path exeDir = ExecutableDir();
    if (exeDir.empty()) {
        return {};
    }
    // lexically_normal removes the ".." in the path text alone, without touching the disk:
    // bin/../share becomes share.
    return {
        Utf8Path((exeDir / ".." / "share" / "dorvel-isp" / kBootPageFileName).lexically_normal()),
        Utf8Path(exeDir / kBootPageFileName)};
}

BootPageResult LoadBootPageFile(const std::string& path) {
    BootPageResult result;
    std::ifstream in(NativePath(path), std::ios::binary);
    if (!in) {
        result.error = "Boot page file " + path + " cannot be read!!";
        return result;
    }
    // One byte more than the page, so that a longer file is told apart from an exact one.
    std::vector<uint8_t> bytes(kBootPageSize + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // gcount is at most 497. A count of 497 means the file is longer than a page and anything
    // under 496 means it is shorter; both get the same error.
    const auto got = static_cast<size_t>(in.gcount());
    if (got != kBootPageSize) {
        result.error =
            "Boot page file " + path + " is not " + std::to_string(kBootPageSize) + " bytes long!!";
        return result;
    }
    bytes.resize(kBootPageSize);
    result.ok = true;
    result.bytes = std::move(bytes);
    return result;
}

BootPageResult LoadInstalledBootPage() {
    for (const std::string& path : BootPageCandidates()) {
        std::error_code error;
        // Errors from exists are kept in error and read as "missing", so the search moves on. A
        // file that exists but fails to load ends the search with its own error; later candidates
        // are not tried.
        if (fs::exists(NativePath(path), error)) {
            return LoadBootPageFile(path);
        }
    }
    BootPageResult result;
    result.error = std::string("Boot page file ") + kBootPageFileName +
                   " not found (looked in: " + JoinedCandidates() + ")!!";
    return result;
}

BootPageResult ReadBootPage(const BootPageSource& source) {
    if (!source) {
        return {false, {}, "No boot page is set up for KR8M396D!!"};
    }
    BootPageResult page = source();
    // A source may report ok with the wrong number of bytes. That result becomes a failure and its
    // bytes are dropped.
    if (page.ok && page.bytes.size() != kBootPageSize) {
        page = {false,
                {},
                "Boot page for KR8M396D is not " + std::to_string(kBootPageSize) + " bytes long!!"};
    }
    // Makes sure every failure leaves with a log line, even when a source gave none.
    if (!page.ok && page.error.empty()) {
        page.error = "Boot page for KR8M396D cannot be read!!";
    }
    return page;
}

std::vector<uint8_t> MakeTestBootPage() {
    static constexpr char kFiller[] = "SYNTHETIC TEST BOOT PAGE - NOT CHIP DATA. ";
    std::vector<uint8_t> page(kBootPageSize);
    for (size_t i = 0; i < page.size(); ++i) {
        // sizeof counts the terminating NUL, so the pattern repeats every 42 characters. 496 bytes
        // hold 11 full copies followed by the first 34 characters of a twelfth.
        page[i] = static_cast<uint8_t>(kFiller[i % (sizeof kFiller - 1)]);
    }
    return page;
}

BootPageSource TestBootPageSource() {
    return [] {
        BootPageResult result;
        result.ok = true;
        result.bytes = MakeTestBootPage();
        return result;
    };
}

}  // namespace dorvel
