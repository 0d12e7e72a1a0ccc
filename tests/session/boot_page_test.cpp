// The KR8M396D boot page: where the installed file is looked for, what counts as a usable page,
// and that a session without one stops before it sends anything to the chip.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "isp/boot_page.h"
#include "session_bench.h"

namespace dorvel::test {
namespace {

namespace fs = std::filesystem;

// A folder unique to this process and instance, made from the process id and a counter. It is
// removed on destruction, with errors ignored.
class ScratchDir {
public:
    ScratchDir() {
        m_path = fs::temp_directory_path() /
                 ("dorvel-bootpage-" + std::to_string(::getpid()) + "-" + std::to_string(s_next++));
        fs::create_directories(m_path);
    }
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& Path() const { return m_path; }
    // Writes size bytes of 'x'; only the size matters to the loader cases.
    std::string Write(const std::string& name, size_t size) const {
        const fs::path file = m_path / name;
        std::ofstream out(file, std::ios::binary);
        const std::vector<char> bytes(size, 'x');
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }

private:
    static inline int s_next = 0;
    fs::path m_path;
};

// Sets or clears the data-folder variable for one test and puts back what was there.
class ScopedDataDir {
public:
    // Saves the variable's current value, if any, before applying the new one. The destructor then
    // sets that value back or unsets the variable.
    explicit ScopedDataDir(const std::optional<std::string>& value) {
        if (const char* old = std::getenv(kBootPageDirVariable)) {
            m_old = old;
        }
        Apply(value);
    }
    ~ScopedDataDir() { Apply(m_old); }

private:
    static void Apply(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(kBootPageDirVariable, value->c_str(), 1);
        } else {
            ::unsetenv(kBootPageDirVariable);
        }
    }
    std::optional<std::string> m_old;
};

// Only exactly 496 bytes load, so 992 is refused as well as sizes off by one and empty files. A
// refusal must name 496, and a missing file must name the file.
TEST(BootPage, OnlyAFileOfExactlyTheRightSizeIsAPage) {
    ScratchDir dir;
    const struct {
        size_t size;
        bool ok;
    } cases[] = {{496, true}, {495, false}, {497, false}, {0, false}, {992, false}};
    for (const auto& each : cases) {
        const BootPageResult page = LoadBootPageFile(dir.Write("page.bin", each.size));
        EXPECT_EQ(page.ok, each.ok) << each.size;
        EXPECT_EQ(page.bytes.size(), each.ok ? 496u : 0u);
        if (!each.ok) {
            EXPECT_NE(page.error.find("496"), std::string::npos) << page.error;
        }
    }
    const BootPageResult missing = LoadBootPageFile((dir.Path() / "none.bin").string());
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.error.find("none.bin"), std::string::npos);
}

// When the variable is set, its folder is the single candidate. Loading fails until the file is
// written there.
TEST(BootPage, TheDataFolderVariableIsTheOnlyPlaceWhenSet) {
    ScratchDir dir;
    ScopedDataDir scoped(dir.Path().string());
    EXPECT_EQ(BootPageCandidates(),
              std::vector<std::string>{(dir.Path() / "bootpage-KR8M396D.bin").string()});
    EXPECT_FALSE(LoadInstalledBootPage().ok);
    dir.Write("bootpage-KR8M396D.bin", 496);
    EXPECT_TRUE(LoadInstalledBootPage().ok);
}

// Without the variable there are two candidates: the share folder one level above the executable's
// folder first, then the executable's own folder.
TEST(BootPage, WithoutTheVariableTheShareFolderComesBeforeTheProgramsOwn) {
    ScopedDataDir scoped(std::nullopt);
    const fs::path exeDir = fs::read_symlink("/proc/self/exe").parent_path();
    const std::vector<std::string> candidates = BootPageCandidates();
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(
        candidates[0],
        (exeDir / ".." / "share" / "dorvel-isp" / "bootpage-KR8M396D.bin").lexically_normal());
    EXPECT_EQ(candidates[1], (exeDir / "bootpage-KR8M396D.bin").string());
}

// The generated page is full size and starts with readable text saying it is a test page.
TEST(BootPage, TheTestPageSaysWhatItIs) {
    const std::vector<uint8_t> page = MakeTestBootPage();
    ASSERT_EQ(page.size(), 496u);
    EXPECT_EQ(std::string(page.begin(), page.begin() + 24), "SYNTHETIC TEST BOOT PAGE");
}

struct MissingPageCase {
    const char* name;
    BootPageSource source;
    const char* log;
};

// Three ways to have no usable page. First, the installed file is not found, because the data
// folder points at an empty scratch folder. Second, there is no source. Third, a source reports
// success but gives 400 bytes.
TEST(BootPage, ASessionWithoutAUsablePageStopsBeforeTheFlowSendsAnything) {
    ScratchDir empty;
    ScopedDataDir scoped(empty.Path().string());
    const MissingPageCase cases[] = {
        {"NotInstalled", LoadInstalledBootPage, nullptr},
        {"NoSource", BootPageSource(), "No boot page is set up for KR8M396D!!"},
        {"WrongSize",
         [] {
             return BootPageResult{true, std::vector<uint8_t>(400), {}};
         },
         "Boot page for KR8M396D is not 496 bytes long!!"},
    };
    for (const MissingPageCase& each : cases) {
        SessionBench bench(8);
        // Unlike the last test, the device's version byte is set and stamped into the image, and
        // the expected logs show this row's flow then asks for the page.
        bench.Device().m_version[3] = 1;
        bench.StampImage(bench.Device().m_version, 11);
        bench.Session().SetBootPageSource(each.source);
        bench.Run();
        EXPECT_EQ(bench.Results(), std::vector<int>{0}) << each.name;
        const std::string expected =
            each.log != nullptr ? each.log
                                : "Boot page file bootpage-KR8M396D.bin not found (looked in: " +
                                      (empty.Path() / "bootpage-KR8M396D.bin").string() + ")!!";
        EXPECT_EQ(bench.LastLog(), expected) << each.name;
        // Switch report and Get Firmware Version, nothing of the flow.
        EXPECT_EQ(bench.Device().Reports(), 3) << each.name;
        // No erase of any kind may reach the device before the page is known to be usable.
        EXPECT_EQ(bench.Device().m_erases + bench.Device().m_pageErases, 0);
    }
}

// With no page source at all, rows 8, 15 and 19 at their default flows still pass.
TEST(BootPage, OnlyTheWholePageFlowNeedsIt) {
    for (const int row : {8, 15, 19}) {
        SessionBench bench(row);  // row 8 at variant 0: the flow without options
        bench.Session().SetBootPageSource(BootPageSource());
        bench.Run();
        EXPECT_EQ(bench.Results(), std::vector<int>{1}) << row;
    }
}

}  // namespace
}  // namespace dorvel::test
