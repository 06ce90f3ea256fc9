// The station-info window's embedded browser on Qt's offscreen platform, the conference controller's
// arrivals driving it as on a node, every page answered by a local proxy: the browser starts with the
// window's first show and loads the page opened last, then loads each page in place, shown or
// hidden; the page buttons load in the window, and a page's own new window goes to the desktop's
// browser. As root the window keeps the address view unless the sandbox is switched off on purpose.

#include "ui/station_info_pages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLabel>
#include <QUrl>
#include <QWidget>
#include <chrono>

#include "support/tool_surroundings.h"
#include "ui/form_view.h"
#include "ui/page_view.h"
#include "ui/test_app.h"
#include "ui/view_manager.h"

namespace tarnwick::test {
namespace {

TEST_F(StationInfoPages, TheFirstShowLoadsTheLastArrivalsPageAndLaterArrivalsLoadShownOrHidden) {
    start();  // the controller's start-up opens the translation page
    const std::string early = callsignLookupPage("Q0ABC"), hidden = callsignLookupPage("Q0XYZ");
    link("Q0ABC", "Ann");
    EXPECT_EQ(views.viewFor(form9), nullptr) << "no view, no browser, before the first show";

    form9.show();
    ASSERT_TRUE(fetched(early)) << "the page of the station that came before the window was shown";
    ASSERT_NE(browser(), nullptr);
    EXPECT_FALSE(pageWidget()->findChild<QLabel*>("reason"));
    EXPECT_TRUE(until([&] { return shownTitle() == "/db/Q0ABC"; })) << shownTitle();
    EXPECT_EQ(proxy().count(kTranslationPage), 0) << "only the page opened last is loaded";

    form9.Command5.click();  // Hide
    ASSERT_FALSE(pageWidget()->isVisible());
    link("Q0XYZ", "Bob");
    ASSERT_TRUE(fetched(hidden)) << "loaded while the window is hidden";
    // The same station again loads its page again.
    link("Q0XYZ", "Bob");
    EXPECT_TRUE(fetched(hidden, 2));
    EXPECT_FALSE(pageWidget()->isVisible());

    form9.show();
    EXPECT_TRUE(until([&] { return shownUrl() == hidden && shownTitle() == "/db/Q0XYZ"; })) << shownUrl();
    EXPECT_EQ(proxy().count(early), 1);
    EXPECT_TRUE(rt.urls.empty()) << "the desktop's browser is never asked";
}

TEST_F(StationInfoPages, PageButtonsLoadInTheWindowAndAPagesNewWindowGoesToTheDesktopsBrowser) {
    start();
    form9.show();
    ASSERT_TRUE(fetched(kTranslationPage)) << "the start page, opened before the first show";
    FormView* view = views.viewFor(form9);
    EXPECT_FALSE(view->widgetFor(form9.OpenPage)->isVisible()) << "no address to open elsewhere";

    form9.Command2.click();  // eQSL
    EXPECT_TRUE(fetched(kEqslPage));
    form9.Text1.type("g4/p");
    form9.Command1.click();
    const std::string lookUp = callsignLookupPage("G4/P");
    EXPECT_TRUE(fetched(lookUp));
    ASSERT_TRUE(until([&] { return shownTitle() == "/db/G4%2FP"; })) << shownTitle();
    EXPECT_TRUE(rt.urls.empty());

    // The whole test page is a link meant for a window of its own: a click anywhere on it.
    ASSERT_TRUE(clickUntil([&] { return !rt.urls.empty(); })) << "the click reached no link";
    EXPECT_EQ(rt.urls, std::vector<std::string>{"https://elsewhere.example/from-page"});
    EXPECT_EQ(proxy().count("https://elsewhere.example/from-page"), 0) << "not loaded in the window";
    EXPECT_EQ(shownUrl(), lookUp);
}

TEST(PageViewWithoutBrowser, ABuildWithoutTheBrowserShowsTheAddressAndSaysSo) {
#ifdef TARNWICK_HAS_PAGES
    GTEST_SKIP() << "this build has the embedded browser";
#endif
    testApp();
    testing::ToolSurroundings s;
    Form9 form9(s.ctx);
    ViewManager views({&form9});
    EnvFor sandboxOff("QTWEBENGINE_DISABLE_SANDBOX", "1");
    form9.Navigate(kEqslPage);
    ::testing::internal::CaptureStderr();
    form9.show();
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("ERROR"), std::string::npos) << "nothing broken";
    QWidget* page = views.viewFor(form9)->widgetFor(form9.WebBrowser1);
    auto* reason = page->findChild<QLabel*>("reason");
    auto* address = page->findChild<QLabel*>("address");
    ASSERT_TRUE(reason && address);
    EXPECT_EQ(reason->text().toStdString(), "Pages are not shown here: this build has no embedded browser.");
    EXPECT_EQ(address->text().toStdString(), kEqslPage);
    EXPECT_FALSE(form9.WebBrowser1.showsPages());
}

TEST(PageViewRootRule, AsRootPagesAreShownOnlyWithTheSandboxSwitchedOffOnPurpose) {
    const QString refusal = rootRefusal(true, "");
    EXPECT_EQ(refusal.toStdString(),
              "Pages are not shown here while the program runs as root: the embedded browser would run without its "
              "sandbox.");
    const struct {
        bool root;
        const char* disableSandbox;
        bool shown;
    } cases[] = {{false, "", true}, {false, "0", true}, {true, "1", true},
                 {true, "", false}, {true, "0", false}, {true, "yes", false}};
    for (const auto& c : cases)
        EXPECT_EQ(rootRefusal(c.root, c.disableSandbox).isEmpty(), c.shown) << c.root << " " << c.disableSandbox;
}

TEST_F(StationInfoPages, AsRootWithTheSandboxOnTheWindowShowsTheAddressAndSaysWhy) {
    if (::geteuid() != 0) GTEST_SKIP() << "not running as root";
    EnvFor sandboxOn("QTWEBENGINE_DISABLE_SANDBOX", nullptr);
    start();
    const auto before = proxy().requests().size();
    form9.show();
    ASSERT_NE(pageWidget(), nullptr);
    EXPECT_EQ(browser(), nullptr);
    auto* reason = pageWidget()->findChild<QLabel*>("reason");
    auto* address = pageWidget()->findChild<QLabel*>("address");
    ASSERT_TRUE(reason && address);
    EXPECT_EQ(reason->text(), rootRefusal(true, ""));
    EXPECT_EQ(address->text().toStdString(), kTranslationPage);
    EXPECT_TRUE(views.viewFor(form9)->widgetFor(form9.OpenPage)->isVisible());
    // The page buttons show the address here and open the page in the desktop's browser, as
    // without a browser.
    form9.Command2.click();
    EXPECT_EQ(address->text().toStdString(), kEqslPage);
    EXPECT_EQ(rt.urls, std::vector<std::string>{kEqslPage});
    QCoreApplication::processEvents();
    EXPECT_EQ(proxy().requests().size(), before) << "nothing fetched";
}

}  // namespace
}  // namespace tarnwick::test
