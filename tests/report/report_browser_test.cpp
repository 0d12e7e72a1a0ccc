// The production report in a real browser: after a gang with one failing unit, chromium renders
// `records report --html` with its charts and every port, shows a station's name as text, and
// prints it. The screenshot stays in the build folder (report.png) to be looked at.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <regex>
#include <string>

#include "cli_files.h"
#include "cli_process.h"

namespace dorvel::test {
namespace {

using Args = std::vector<std::string>;

std::string Chromium() {
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
        if (access(path, X_OK) == 0) {
            return path;
        }
    }
    return {};
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class ReportInBrowser : public testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_STATE_HOME", dir.Path("state").c_str(), 1);
        const std::string file = dir.Write("fw.bin", Pattern(0x2000, 3));
        const ProcessRun gang =
            RunCli({"program", "--chip", "KR32M7x", "--file", file, "--yes", "--all",
                    "--simulate=clock=fast,devices=4,unit=3:refuse=0x05", "--db", db, "--station",
                    "line3-a"});
        ASSERT_EQ(gang.exitCode, 1) << Describe(gang);
        // A second station whose name is markup: the page must show it, not obey it.
        const ProcessRun second =
            RunCli({"program", "--chip", "KR32M7x", "--file", file, "--yes", "--all",
                    "--simulate=clock=fast,devices=2", "--db", db, "--station", kMarkupStation});
        ASSERT_EQ(second.exitCode, 0) << Describe(second);
        const ProcessRun report = RunCli({"records", "report", "--html", html, "--db", db});
        ASSERT_EQ(report.exitCode, 0) << Describe(report);
    }

    // chromium, headless, on the report, with a profile of the test's own.
    ProcessRun Browse(Args args) {
        args.insert(args.begin(), {"--headless", "--no-sandbox", "--disable-gpu",
                                   "--user-data-dir=" + dir.Path("profile")});
        args.push_back("file://" + html);
        ProcessOptions options;
        options.timeoutSeconds = 90;
        return RunProcess(Chromium(), args, options);
    }

    static constexpr const char* kMarkupStation = "<b>line&3</b>";
    Scratch dir;
    std::string db = dir.Path("records.db");
    std::string html = dir.Path("report.html");
};

TEST_F(ReportInBrowser, ChartsAndEveryPortAreRendered) {
    const ProcessRun dom = Browse({"--dump-dom"});
    ASSERT_EQ(dom.exitCode, 0) << Describe(dom);
    const std::string& page = dom.out;
    for (const char* chart : {"chart yield-over-time", "chart pareto", "chart throughput"}) {
        EXPECT_EQ(Count(page, std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"") +
                                  chart + "\""),
                  1u)
            << chart;
    }
    EXPECT_GE(Count(page, "<rect "), 4u) << "bars missing";
    // A grid for each station: line3-a's four ports, the failing one marked poor, and the second
    // station's two.
    EXPECT_EQ(Count(page, "<h3>Station "), 2u) << page;
    EXPECT_EQ(Count(page, "<div class=\"port good\">"), 3u + 2u) << page;
    EXPECT_EQ(Count(page, "<div class=\"port poor\">"), 1u) << page;
    for (const char* port : {"sim-1.1:1.0", "sim-1.2:1.0", "sim-1.3:1.0", "sim-1.4:1.0"}) {
        EXPECT_NE(page.find(std::string("<div class=\"name\">") + port + "</div>"),
                  std::string::npos)
            << port;
    }
    EXPECT_NE(page.find("<div class=\"yield\">0.0 %</div>"), std::string::npos);
    EXPECT_NE(page.find("(0x05)"), std::string::npos) << "the failing line is not in the Pareto";
    // The station's name is text in the page; no element came of it.
    EXPECT_NE(page.find("&lt;b&gt;line&amp;3&lt;/b&gt;"), std::string::npos);
    EXPECT_EQ(page.find("<b>line"), std::string::npos);
}

TEST_F(ReportInBrowser, TheScreenshotAndThePrintAreMade) {
    const std::string shot = std::string(DORVEL_REPORT_SHOTS) + "/report.png";
    std::remove(shot.c_str());
    const ProcessRun screenshot = Browse({"--screenshot=" + shot, "--window-size=1000,2200"});
    ASSERT_EQ(screenshot.exitCode, 0) << Describe(screenshot);
    const std::string png = ReadText(shot);
    ASSERT_GT(png.size(), 20000u) << "an empty page?";
    EXPECT_EQ(png.substr(1, 3), "PNG");

    const std::string pdf = dir.Path("report.pdf");
    const ProcessRun print = Browse({"--print-to-pdf=" + pdf, "--no-pdf-header-footer"});
    ASSERT_EQ(print.exitCode, 0) << Describe(print);
    const std::string printed = ReadText(pdf);
    EXPECT_EQ(printed.rfind("%PDF", 0), 0u);
    EXPECT_GT(printed.size(), 10000u);
}

}  // namespace
}  // namespace dorvel::test

int main(int argc, char** argv) {
    if (dorvel::test::Chromium().empty()) {
        std::fprintf(stderr,
                     "report_browser: skipped, chromium is missing (install the Debian package "
                     "chromium; tools/install-deps does)\n");
        return 77;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
