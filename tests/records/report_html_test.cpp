// The HTML report: every text from the records escaped and made UTF-8, nothing fetched from
// outside the file, every section there; and the file written only where it is a file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "records/html_text.h"
#include "records/report_file.h"
#include "records/report_html.h"
#include "store_fixture.h"

namespace dorvel {
namespace {

TEST(HtmlText, MarkupIsEscapedAndBadBytesBecomeReplacementCharacters) {
    const struct {
        std::string raw;
        std::string html;
    } cases[] = {
        {"plain", "plain"},
        {"<script>&\"'", "&lt;script&gt;&amp;&quot;&#39;"},
        {"Stra\xC3\x9F"
         "e",
         "Stra\xC3\x9F"
         "e"},                                                                     // UTF-8 kept
        {"caf\xE9", "caf\xEF\xBF\xBD"},                                            // Latin-1
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong '/'
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
        {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // cut short
        {std::string("a\0b\x1B\tc", 6),
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD\tc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HtmlText(c.raw), c.html) << c.raw;
    }
}

TEST(HtmlText, ShortTextCutsAtACharacter) {
    EXPECT_EQ(ShortText("\xC3\xA4\xC3\xB6\xC3\xBC", 2), "\xC3\xA4\xC3\xB6...");
    EXPECT_EQ(ShortText("abc", 3), "abc");
}

UnitRecord Hostile(const std::string& port, const char* result) {
    UnitRecord record;
    record.timeUtc = "2026-03-01T08:00:00.000Z";
    record.station = "<img src=x onerror=alert(1)>&\xFF";
    record.port = port;
    record.chip = "KR32M7x";
    record.firmware = "</svg><script>x</script>.bin";
    record.result = result;
    record.failingLine = std::string(result) == kResultFailed ? "<b>Program Failed!!</b>" : "";
    record.durationSeconds = 3.5;
    return record;
}

std::string Report(const std::vector<UnitRecord>& records) {
    return ProductionReportHtml(
        records,
        {"dorvel-isp-cli 0.1.0", "2026-03-02T00:00:00.000Z", "/tmp/<db>", {{"station", "<s1>"}}});
}

TEST(ReportHtml, NoRecordTextBecomesMarkupAndNothingComesFromOutside) {
    const std::string html =
        Report({Hostile("1-1.1:1.0", kResultPassed), Hostile("1-1.2:<i>", kResultFailed)});
    for (const char* absent : {"<img", "<script", "</svg><script", "<b>", "<i>", "\xFF", "src=\"",
                               "href=", "@import", "url(", "http://", "https://"}) {
        // The SVG namespace is a name, never fetched; it is the one address in the file.
        std::string rest = html;
        for (size_t at;
             (at = rest.find("xmlns=\"http://www.w3.org/2000/svg\"")) != std::string::npos;) {
            rest.erase(at, 34);
        }
        EXPECT_EQ(rest.find(absent), std::string::npos) << absent;
    }
    EXPECT_NE(html.find("&lt;img src=x onerror=alert(1)&gt;&amp;\xEF\xBF\xBD"), std::string::npos);
    EXPECT_NE(html.find("&lt;b&gt;Program Failed!!&lt;/b&gt;"), std::string::npos);
    EXPECT_NE(html.find("1-1.2:&lt;i&gt;"), std::string::npos);
    EXPECT_NE(html.find("&lt;s1&gt;"), std::string::npos);
}

TEST(ReportHtml, EverySectionAndEveryPortIsThere) {
    const std::string html =
        Report({Hostile("1-1.1:1.0", kResultPassed), Hostile("1-1.2:1.0", kResultFailed),
                Hostile("1-1.3:1.0", kResultPassed)});
    for (const char* id :
         {"filters", "totals", "yield-over-time", "pareto", "ports", "throughput"}) {
        EXPECT_NE(html.find(std::string("<section id=\"") + id + "\""), std::string::npos) << id;
    }
    for (const char* port : {"1-1.1:1.0", "1-1.2:1.0", "1-1.3:1.0"}) {
        EXPECT_NE(html.find(port), std::string::npos) << port;
    }
    EXPECT_NE(html.find("@media print"), std::string::npos);
}

TEST(ReportHtml, NumbersKeepTheirPointInACommaLocale) {
    test::DecimalCommaLocale comma;
    if (!comma.Active()) {
        GTEST_SKIP() << "no locale with a decimal comma can be made here";
    }
    const std::string html = Report({Hostile("1-1.1:1.0", kResultPassed)});
    EXPECT_NE(html.find("100.0 %"), std::string::npos);
    EXPECT_EQ(html.find("100,0"), std::string::npos);
    EXPECT_EQ(html.find("3,50"), std::string::npos);
}

std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ReportFile, WritesAFileAndRefusesWhatIsNoFile) {
    test::TempFolder dir;
    const std::string report = dir.Path("r.html");
    ASSERT_TRUE(WriteReportFile(report, "one").ok());
    ASSERT_TRUE(WriteReportFile(report, "two").ok());
    EXPECT_EQ(Content(report), "two");

    const std::string target = dir.Path("target");
    std::ofstream(target) << "keep";
    const std::string link = dir.Path("link.html");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    const std::string fifo = dir.Path("fifo.html");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* says;
    } refused[] = {{link, "symbolic link"}, {fifo, "FIFO"}, {dir.Path(""), "folder"}};
    for (const auto& c : refused) {
        const ConfigResult written = WriteReportFile(c.path, "bad");
        EXPECT_FALSE(written.ok()) << c.path;
        EXPECT_NE(written.message().find(c.says), std::string::npos) << written.message();
    }
    EXPECT_EQ(Content(target), "keep");
    const ConfigResult missingFolder = WriteReportFile(dir.Path("none/r.html"), "x");
    EXPECT_FALSE(missingFolder.ok());
    EXPECT_NE(missingFolder.message().find("/none"), std::string::npos) << missingFolder.message();
}

}  // namespace
}  // namespace dorvel
