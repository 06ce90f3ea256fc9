// The documentation the build puts beside the programs, which the launcher's "Help" opens: every page
// there with the headings of its Markdown file, and links between the pages that lead to pages.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "support/process.h"
#include "support/temp_dir.h"

namespace tarnwick {
namespace {

using testing::Process;
using testing::TempDir;

namespace fs = std::filesystem;

const fs::path kSource = TARNWICK_SOURCE_DIR;
const fs::path kBuild = fs::path(TARNWICK_BIN).parent_path();

std::string python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

bool hasMarkdown() {
    Process p({python(), "-c", "import markdown"}, {}, "/dev/null");
    return p.wait(std::chrono::seconds(60)) == 0;
}

// The page's text with the entities a heading may hold written out.
std::string decoded(std::string text) {
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#x27;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, plain] : entities)
        for (auto at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, std::string(entity).size(), plain);
    return text;
}

// The headings of a Markdown file: its level and its text.
std::vector<std::pair<int, std::string>> headings(const fs::path& markdown) {
    std::vector<std::pair<int, std::string>> out;
    std::istringstream in(Process::slurp(markdown.string()));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] != '#') continue;
        const auto level = line.find_first_not_of('#');
        out.emplace_back(static_cast<int>(level), line.substr(line.find_first_not_of(' ', level)));
    }
    return out;
}

// Checks the three pages in a folder: each holds its file's headings, as headings when rendered, and
// the links between them lead to the .html pages.
void checkPages(const fs::path& folder, bool rendered) {
    const std::pair<const char*, const char*> pages[] = {{"README.md", "README.html"},
                                                         {"docs/host-protocol.md", "docs/host-protocol.html"},
                                                         {"bench/README.md", "bench/README.html"}};
    for (const auto& [markdown, page] : pages) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(fs::exists(folder / page));
        const std::string html = decoded(Process::slurp((folder / page).string()));
        const auto wanted = headings(kSource / markdown);
        ASSERT_FALSE(wanted.empty());
        for (const auto& [level, text] : wanted) {
            const std::string h = "h" + std::to_string(level);
            const std::string shown = rendered ? "<" + h + ">" + text + "</" + h + ">" : std::string(level, '#') + " " + text;
            EXPECT_NE(html.find(shown), std::string::npos) << shown;
        }
        EXPECT_FALSE(std::regex_search(html, std::regex(R"(\.md["#)])"))) << "a link still leads to a .md file";
    }
    const std::string readme = Process::slurp((folder / "README.html").string());
    const std::string bench = Process::slurp((folder / "bench/README.html").string());
    // A link as the page holds it: an anchor's address when rendered, else the Markdown's.
    const std::string open = rendered ? "href=\"" : "](";
    for (const char* link : {"docs/host-protocol.html", "bench/README.html"})
        EXPECT_NE(readme.find(open + link), std::string::npos) << link;
    EXPECT_NE(bench.find(open + "../README.html"), std::string::npos);
    // A source file the benchmarks' page names is linked where it lies.
    const auto source = bench.find(open + "file:///");
    ASSERT_NE(source, std::string::npos);
    EXPECT_NE(bench.find("/bench/sink_times_tracer.cpp", source), std::string::npos);
}

TEST(Documentation, TheBuildPutsTheReadmeAndThePagesItLinksBesideThePrograms) {
    checkPages(kBuild, hasMarkdown());
}

// Where python3-markdown is missing (-S leaves out the installed modules) the pages are made all the
// same, showing their Markdown text with the links to the other pages.
TEST(Documentation, WithoutPythonMarkdownThePagesShowTheirMarkdownText) {
    TempDir out;
    Process p({python(), "-S", (kSource / "scripts/readme_html.py").string(), kSource.string(), out.path()}, {},
              out.file("err"));
    ASSERT_EQ(p.wait(std::chrono::seconds(60)), 0) << p.err();
    EXPECT_NE(p.err().find("python3-markdown is not installed"), std::string::npos) << p.err();
    checkPages(out.path(), false);
}

}  // namespace
}  // namespace tarnwick
