// The station-info window as the operator sees it where its browser runs and where it cannot: at its
// smallest every control keeps its room, and where pages are not shown one short line says why, the
// paths and the loader's words going to the ERROR line alone. A browser that cannot start is tried in
// a process of its own, where nothing has started Qt WebEngine yet; so is a copy of the test program
// that has no browser module beside it while the build's module is still in place.

#include "ui/station_info_pages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QScrollArea>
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

// Waits until the window has kept where its layout first put everything (once its first show is laid
// out): from then on it scales its controls with its size.
bool laidOut(FormView& view) {
    auto* area = view.findChild<QScrollArea*>();
    return area && until([&] { return area->widget()->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored; });
}

// The widgets the window's declared layout placed: its controls and frames, and what a control holds
// of its own (the page view's address and its line).
std::vector<QWidget*> placedWidgets(FormView& view, const Window& window) {
    std::vector<QWidget*> out;
    std::function<void(const std::vector<LayoutItem>&)> walk = [&](const std::vector<LayoutItem>& items) {
        for (const LayoutItem& item : items)
            if (item.kind == LayoutItem::Kind::Control && item.control) {
                if (QWidget* w = view.widgetFor(*item.control)) out.push_back(w);
            } else {
                walk(item.items);
            }
    };
    walk(window.layoutItems());
    for (QWidget* w : view.findChildren<QGroupBox*>()) out.push_back(w);
    for (QWidget* w : view.findChildren<QLabel*>())
        if (w->objectName() == "address" || w->objectName() == "reason") out.push_back(w);
    return out;
}

// Every shown control has at least the room it asks for at the least, lies within what holds it, and
// lies over no other.
void expectEveryControlWhole(FormView& view, const Window& window) {
    QApplication::processEvents();
    const std::string at = std::to_string(view.width()) + "x" + std::to_string(view.height());
    std::vector<QWidget*> shown;
    for (QWidget* w : placedWidgets(view, window))
        if (w->isVisible()) shown.push_back(w);
    ASSERT_GE(shown.size(), 12u) << at;
    auto name = [](QWidget* w) {
        auto* box = qobject_cast<QGroupBox*>(w);
        return (box ? "frame \"" + box->title() + "\"" : w->objectName()).toStdString();
    };
    for (QWidget* w : shown) {
        const QSize least = w->minimumSizeHint();
        EXPECT_GE(w->width(), least.width()) << name(w) << " at " << at;
        EXPECT_GE(w->height(), least.height()) << name(w) << " at " << at;
        if (w->hasHeightForWidth()) {
            EXPECT_GE(w->height(), w->heightForWidth(w->width())) << name(w) << " (its lines) at " << at;
        }
        EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry())) << name(w) << " cut at " << at;
    }
    for (std::size_t i = 0; i < shown.size(); ++i)
        for (std::size_t j = i + 1; j < shown.size(); ++j) {
            QWidget *a = shown[i], *b = shown[j];
            if (a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
            const QRect ra(a->mapTo(&view, QPoint(0, 0)), a->size()), rb(b->mapTo(&view, QPoint(0, 0)), b->size());
            EXPECT_FALSE(ra.intersects(rb)) << name(a) << " and " << name(b) << " overlap at " << at;
        }
}

// The window at its smallest, the longest arrival in its label, and at a few sizes above: no size the
// operator can give it cuts a control. Smaller than its smallest it does not go.
void expectWholeAtEverySize(FormView& view, Form9& form9) {
    const QSize smallest = view.minimumSize();
    EXPECT_LE(smallest.width(), view.sizeHint().width()) << "it opens whole";
    EXPECT_LE(smallest.height(), view.sizeHint().height());
    form9.Label2.setCaption(kLongestArrival);
    view.resize(1, 1);
    EXPECT_EQ(view.size(), smallest);
    for (const QSize size : {smallest, smallest + QSize(1, 1), QSize(smallest.width() * 3 / 2, smallest.height()),
                             QSize(smallest.width(), smallest.height() * 2), smallest * 2}) {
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
    expectWholeAtEverySize(view, form9);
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
        expectWholeAtEverySize(*view, form9);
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
