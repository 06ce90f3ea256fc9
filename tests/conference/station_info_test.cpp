// The station-info window: fennick.ini, the look-up box, the page buttons (with and without a view
// that shows the pages) and its life cycle.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "conference_fixture.h"
#include "shell/single_instance.h"
#include "support/tool_surroundings.h"

namespace tarnwick::test {
namespace {

class StationInfo : public ConferenceTest {};

TEST_F(StationInfo, LookUpTakesCapitalsAndPageButtonsShowAndOpenTheirPages) {
    start();
    form9.WebBrowser1.navigate("");
    form9.OpenPage.click();  // no page shown: nothing to open
    EXPECT_TRUE(rt.urls.empty());
    form9.Text1.type("g4/p");
    EXPECT_EQ(form9.Text1.text(), "G4/P");
    form9.Command1.click();
    EXPECT_EQ(form9.WebBrowser1.address(), "https://www.qrz.com/db/G4%2FP");
    form9.Text1.setText("");
    form9.Command1.click();
    EXPECT_EQ(form9.WebBrowser1.address(), kLookupPage);
    for (CommandButton* b : {&form9.Command10, &form9.Command11, &form9.Command9, &form9.Command2, &form9.Command3})
        b->click();
    EXPECT_EQ(rt.urls, (std::vector<std::string>{"https://www.qrz.com/db/G4%2FP", kLookupPage, kCurrentLoginsPage,
                                                  kProxyListPage, kEchoLinkHomePage, kEqslPage, kTranslationPage}));
    ::testing::internal::CaptureStderr();
    form9.Navigate("https://example.org/x");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "PAGE https://example.org/x\n");
    EXPECT_EQ(rt.urls.size(), 7u);
    form9.OpenPage.click();
    EXPECT_EQ(rt.urls.back(), "https://example.org/x");
}

// With a view that shows the pages (the embedded browser started), the page buttons and arrivals
// open their pages in the window alone; a page's own new window goes to the desktop's browser, and
// only when it is a web page.
TEST_F(StationInfo, WhereTheViewShowsPagesTheyOpenInTheWindowAndOnlyNewWindowsGoToTheDesktop) {
    start();
    EXPECT_TRUE(form9.OpenPage.visible());
    form9.WebBrowser1.setShowsPages(true);
    EXPECT_FALSE(form9.OpenPage.visible());
    const unsigned long before = form9.WebBrowser1.navigations();
    for (CommandButton* b : {&form9.Command10, &form9.Command11, &form9.Command9, &form9.Command2, &form9.Command3})
        b->click();
    EXPECT_EQ(form9.WebBrowser1.address(), kTranslationPage);
    EXPECT_EQ(form9.WebBrowser1.navigations(), before + 5);
    // The same station again loads its page again.
    link("G4ABC", "Ann");
    link("G4ABC", "Ann");
    EXPECT_EQ(form9.WebBrowser1.address(), "https://www.qrz.com/db/G4ABC");
    EXPECT_EQ(form9.WebBrowser1.navigations(), before + 7);
    EXPECT_TRUE(rt.urls.empty());

    for (const char* url : {"https://elsewhere.example/a", "HTTP://elsewhere.example/b", "file:///etc/passwd",
                            "javascript:alert(1)", "mailto:a@b.example", "view-source:https://x.example/", "http:"})
        form9.WebBrowser1.requestWindow(url);
    EXPECT_EQ(rt.urls, (std::vector<std::string>{"https://elsewhere.example/a", "HTTP://elsewhere.example/b"}));
    EXPECT_EQ(form9.WebBrowser1.address(), "https://www.qrz.com/db/G4ABC");

    // A view that falls back to the address brings the button back.
    form9.WebBrowser1.setShowsPages(false);
    EXPECT_TRUE(form9.OpenPage.visible());
}

// A page's link may carry a log-in, its password holding "/", "?" or "#": the desktop's browser gets
// the link whole, and the lines the program writes (the OPEN line, and the box when the opener fails)
// show the password as "***".
TEST_F(StationInfo, ALinksPasswordReachesTheDesktopsBrowserButNoLine) {
    start();
    form9.WebBrowser1.setShowsPages(true);
    const std::string link = "https://user:s3/cr?t#x@host.example/page";
    const std::string shown = "https://user:***@host.example/page";
    struct Case {
        int openerResult;
        std::string box;
    } cases[] = {
        {0, ""},
        {2, "MSGBOX Tarnwick: The '" + shown + "' File or Path was Not Found.\n"},
        {5, "MSGBOX Tarnwick: An error occurred attempting to open '" + shown + "' (ShellExecute code 5).\n"},
    };
    for (const Case& c : cases) {
        rt.openResult = c.openerResult;
        rt.urls.clear();
        ::testing::internal::CaptureStderr();
        form9.WebBrowser1.requestWindow(link);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "OPEN " + shown + "\n" + c.box);
        EXPECT_EQ(rt.urls, std::vector<std::string>{link});
    }
}

TEST_F(StationInfo, ClosingTheWindowSavesAndAReferenceLoadsItAgain) {
    writeIni("fennick.ini", "CHECK9=1\n");
    start();
    EXPECT_EQ(form9.Check9.value(), 1);
    EXPECT_EQ(form9.windowCaption(), "Tarnwick    N0CALL-L   v7.2.1   Internet Option");
    form9.Check9.setValue(0);
    EXPECT_TRUE(form9.onCloseRequest());
    EXPECT_FALSE(form9.loaded());
    EXPECT_FALSE(rt.processEnded());
    EXPECT_EQ(readIni("fennick.ini"), "[SETTINGS]\nCHECK9=0\n");
    writeIni("fennick.ini", "CHECK9=1\n");
    // An arrival refers to the window: it loads again and reads its file anew, so the switch it
    // acts on is the stored one, not the one left at the close.
    link("G4ABC", "Ann");
    EXPECT_TRUE(form9.loaded());
    EXPECT_EQ(form9.Check9.value(), 1);
    EXPECT_EQ(form9.WebBrowser1.address(), "https://www.qrz.com/db/G4ABC");
    EXPECT_EQ(form9.Label2.caption(), "G4ABC Ann");
}

TEST_F(StationInfo, HostClosingSavesTheSwitch) {
    start();
    form9.Check9.setValue(0);
    raise("closing");
    EXPECT_EQ(readIni("fennick.ini"), "[SETTINGS]\nCHECK9=0\n");
}

TEST(StationInfoAlone, AnotherCopyRunningEndsTheProgram) {
    testing::ToolSurroundings s;
    Form9 form9(s.ctx, [] { return true; });
    form9.load();
    ASSERT_EQ(s.rt.boxes.size(), 1u);
    EXPECT_EQ(s.rt.boxes[0].text, "Program is already running.");
    EXPECT_TRUE(s.rt.processEnded());
    EXPECT_EQ(form9.EchoLink, nullptr);
}

}  // namespace
}  // namespace tarnwick::test

namespace tarnwick::test {
namespace {

TEST(StationInfoAlone, OnlyAnotherProcessHoldingTheLockCountsAsAnotherCopy) {
    testing::TempDir tmp;
    EXPECT_FALSE(SingleInstance::heldByAnotherProcess(tmp.path()));
    {
        SingleInstance mine;
        ASSERT_TRUE(mine.acquire(tmp.path()));
        EXPECT_FALSE(SingleInstance::heldByAnotherProcess(tmp.path()));
    }
    // Another copy that holds the lock, with its process id written or (a moment after it took the
    // lock) not yet.
    for (bool pidWritten : {true, false}) {
        SCOPED_TRACE(pidWritten);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            SingleInstance theirs;
            char ok = 'n';
            if (pidWritten) {
                ok = theirs.acquire(tmp.path()) ? 'y' : 'n';
            } else {
                const int fd = ::open((tmp.path() + "/tarnwick.lock").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
                ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
            }
            (void)!::write(ready[1], &ok, 1);
            ::pause();
            ::_exit(0);
        }
        char ok = 0;
        ASSERT_EQ(::read(ready[0], &ok, 1), 1);
        EXPECT_EQ(ok, 'y');
        EXPECT_TRUE(SingleInstance::heldByAnotherProcess(tmp.path()));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        EXPECT_FALSE(SingleInstance::heldByAnotherProcess(tmp.path()));
        ::close(ready[0]);
        ::close(ready[1]);
    }
}

}  // namespace
}  // namespace tarnwick::test
