// The station-info window as the operator sees it where its browser runs and where it cannot: at its
// smallest every control keeps its room, and where pages are not shown one short line says why, the
// paths and the loader's words going to the ERROR line alone. A browser that cannot start is tried in
// a process of its own, where nothing has started Qt WebEngine yet; so is a copy of the test program
// that has no browser module beside it while the build's module is still in place.

#include "ui/station_info_pages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/tool_surroundings.h"
#include "ui/own_process.h"

namespace tarnwick::test {
namespace {

using testing::ownProcess;
using testing::OwnProcessRun;
using testing::runInOwnProcess;
using testing::TempDir;

// The longest call and name an arrival can bring.
const std::string kLongestArrival = std::string(16, 'W') + " " + std::string(32, 'W');

// Whether this process has mapped a file whose path holds `part`.
bool mapped(const std::string& part) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// The window at the size it first opened at (`first`, as the caller saw it), the longest arrival in its
// label, and at a few sizes above: no size the operator can give it cuts a control. Smaller than its
// first size it does not go.
void expectWholeAtEverySize(FormView& view, Form9& form9, const QSize first) {
    form9.Label2.setCaption(kLongestArrival);
    view.resize(1, 1);
    EXPECT_EQ(view.size(), first) << "smaller than it opened";
    for (const QSize size : {first, first + QSize(1, 1), QSize(first.width() * 3 / 2, first.height()),
                             QSize(first.width(), first.height() * 2), first * 2}) {
        view.resize(size);
        expectEveryControlWhole(view, form9);
    }
}

TEST_F(StationInfoPages, TheWindowAroundTheBrowserKeepsEveryControlWholeAtItsSmallestAndAbove) {
    start();
    form9.show();
    ASSERT_TRUE(until([&] { return browser() != nullptr; }));
    FormView& view = *views.viewFor(form9);
    ASSERT_TRUE(laidOut(view));
    expectWholeAtEverySize(view, form9, view.size());
}

// Where pages are not shown: the window's one line, what it writes on stderr, and whether the
// browser's module came into the process.
struct NoPages {
    const char* name;
    std::map<std::string, std::string> env;  // "TMP/..." is in a fresh folder
    bool copy = false;  // a copy of the test program, without the browser's module beside it
    const char* line;
    const char* error;  // the ERROR line, without its end when it names a path; "" for none
    bool moduleLoaded = false;
    bool onlyAsRoot = false;
};

class WhereNoPagesAreShown : public ::testing::TestWithParam<NoPages> {};

TEST_P(WhereNoPagesAreShown, TheWindowSaysWhyInOneShortLineAndKeepsEveryControlWhole) {
#ifndef TARNWICK_HAS_PAGES
    GTEST_SKIP() << "this build has no embedded browser";
#endif
    const NoPages& c = GetParam();
    if (c.onlyAsRoot && ::geteuid() != 0) GTEST_SKIP() << "not running as root";
    if (ownProcess()) {
        testApp();
        testing::ToolSurroundings s;
        Form9 form9(s.ctx);
        ViewManager views({&form9});
        form9.Navigate(kEqslPage);
        form9.show();
        FormView* view = views.viewFor(form9);
        ASSERT_NE(view, nullptr);
        QWidget* page = view->widgetFor(form9.WebBrowser1);
        auto* reason = page->findChild<QLabel*>("reason");
        auto* address = page->findChild<QLabel*>("address");
        ASSERT_TRUE(reason && address);
        EXPECT_EQ(reason->text().toStdString(), c.line);
        EXPECT_EQ(address->text().toStdString(), kEqslPage);
        EXPECT_FALSE(form9.WebBrowser1.showsPages());
        EXPECT_TRUE(view->widgetFor(form9.OpenPage)->isVisible());
        EXPECT_EQ(mapped("tarnwick-pages.so"), c.moduleLoaded);
        if (!c.moduleLoaded) {
            EXPECT_FALSE(mapped("libQt6WebEngineCore")) << "nothing of the browser came in";
        }
        ASSERT_TRUE(laidOut(*view));
        expectWholeAtEverySize(*view, form9, view->size());
        return;
    }
    TempDir dir;
    const std::string here = std::filesystem::path(testing::thisProgram()).parent_path().string();
    ASSERT_TRUE(std::filesystem::exists(here + "/tarnwick-pages.so")) << "the build's module, to be passed over";
    std::map<std::string, std::string> env = c.env;
    for (auto& [name, value] : env)
        if (value.rfind("TMP/", 0) == 0) value = dir.file(value.substr(4));
    const OwnProcessRun run = runInOwnProcess(c.copy ? testing::programCopy(dir) : testing::thisProgram(), env);
    EXPECT_TRUE(run.passed) << run.out << run.err;
    std::string error = c.error;
    // The program finds its folder with its links resolved.
    if (c.copy) error += std::filesystem::canonical(dir.path()).string() + "/tarnwick-pages.so was not found)";
    if (*c.error) {
        EXPECT_NE(run.err.find(error + "\n"), std::string::npos) << run.err;
    } else {
        EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    StationInfo, WhereNoPagesAreShown,
    ::testing::Values(
        NoPages{.name = "ModuleNotBesideTheProgram",
                .env = {{"QTWEBENGINE_DISABLE_SANDBOX", "1"}},
                .copy = true,
                .line = "Pages are not shown here: the embedded browser is missing.",
                .error = "ERROR WebBrowser1: the embedded browser could not be loaded ("},
        NoPages{.name = "HelperMissing",
                .env = {{"QTWEBENGINE_DISABLE_SANDBOX", "1"}, {"QTWEBENGINEPROCESS_PATH", "TMP/no/QtWebEngineProcess"}},
                .line = "Pages are not shown here: the embedded browser could not start (QtWebEngineProcess was not "
                        "found).",
                .error = "ERROR WebBrowser1: the embedded browser could not start (QtWebEngineProcess was not found)"},
        NoPages{.name = "ResourcesMissing",
                .env = {{"QTWEBENGINE_DISABLE_SANDBOX", "1"}, {"QTWEBENGINE_RESOURCES_PATH", "TMP/no"}},
                .line = "Pages are not shown here: the embedded browser could not start (its resources were not "
                        "found).",
                .error = "ERROR WebBrowser1: the embedded browser could not start (its resources were not found)",
                .moduleLoaded = true},
        // The root rule is a choice, not a fault: it writes no ERROR line and loads nothing.
        NoPages{.name = "AsRootWithTheSandbox",
                .env = {{"QTWEBENGINE_DISABLE_SANDBOX", ""}},
                .line = "Pages are not shown here while the program runs as root: the embedded browser would run "
                        "without its sandbox.",
                .error = "",
                .onlyAsRoot = true}),
    [](const ::testing::TestParamInfo<NoPages>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick::test
