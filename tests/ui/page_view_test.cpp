// The station-info window's embedded browser on Qt's offscreen platform, the conference controller's
// arrivals driving it as on a node, every page answered by a local proxy: the browser starts with the
// window's first show and loads the page opened last, then loads each page in place, shown or
// hidden; the page buttons load in the window, and a page's own new window goes to the desktop's
// browser. As root the window keeps the address view unless the sandbox is switched off on purpose.
// Hostile pages hold nothing: a page that asks to stay, one whose script never ends, one that eats
// memory of any kind (its script's heap, decoded pictures, IndexedDB, Blobs), one that asks for a
// password; a page or a whole browser whose processes were killed says so, and in a window the operator
// made larger the controls are placed again at its size. Nor do they cost the node: a page in the hidden
// window is put to rest whatever it does, and a page that asks for box after box is stopped.

#include "ui/station_info_pages.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/processes.h"
#include "support/qt_wait.h"
#include "support/temp_dir.h"
#include "support/tool_surroundings.h"
#include "ui/form_view.h"
#include "ui/own_process.h"
#include "ui/page_view.h"
#include "ui/test_app.h"
#include "ui/view_manager.h"

namespace tarnwick::test {
namespace {

using testing::childrenOf;
using testing::ended;
using testing::ProcessState;
using testing::processState;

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
    EXPECT_TRUE(until([&] { return lifecycle() == kDiscarded; })) << "at rest in the hidden window";

    form9.show();
    EXPECT_TRUE(until([&] { return shownUrl() == hidden && shownTitle() == "/db/Q0XYZ"; })) << shownUrl();
    EXPECT_EQ(lifecycle(), kActive);
    EXPECT_EQ(proxy().count(early), 1);
    EXPECT_TRUE(rt.urls.empty()) << "the desktop's browser is never asked";
    // The page loaded again works as before: its link asks for a window of its own.
    ASSERT_TRUE(clickPage([&] { return !rt.urls.empty(); })) << "the click reached no link";
    EXPECT_EQ(rt.urls, std::vector<std::string>{"https://elsewhere.example/from-page"});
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
    ASSERT_TRUE(clickPage([&] { return !rt.urls.empty(); })) << "the click reached no link";
    EXPECT_EQ(rt.urls, std::vector<std::string>{"https://elsewhere.example/from-page"});
    EXPECT_EQ(proxy().count("https://elsewhere.example/from-page"), 0) << "not loaded in the window";
    EXPECT_EQ(shownUrl(), lookUp);
}

// ---- Pages that try to hold the window (the proxy's hostile pages) ----

// The browser's processes: this program's QtWebEngineProcess children (its zygotes) and all theirs.
std::vector<ProcessState> browserProcesses() {
    std::vector<ProcessState> out;
    for (const auto& zygote : childrenOf(::getpid()))
        if (zygote.name == "QtWebEngineProc") out.push_back(zygote);
    for (std::size_t i = 0; i < out.size(); ++i)
        for (const auto& child : childrenOf(out[i].pid)) out.push_back(child);
    return out;
}
std::vector<pid_t> zombieChildren() {
    std::vector<pid_t> out;
    for (const auto& c : childrenOf(::getpid()))
        if (c.state == 'Z') out.push_back(c.pid);
    return out;
}

// Runs the test under way again, alone in a process of its own with `env` added, and returns what
// that process wrote on stderr (its failures are this test's). In that process it returns nothing,
// and the test goes on there. For tests that see all the browser writes from its start, and for
// those that break it for good: Qt WebEngine starts once in a process. `program` is this test
// program, or a copy of it elsewhere.
bool alone() { return testing::ownProcess(); }
std::optional<std::string> runAlone(std::map<std::string, std::string> env = {}, std::string program = {}) {
    if (alone()) return std::nullopt;
    testing::TempDir dir;
    // Qt's remark about a missing runtime folder is no line of the program's.
    env["XDG_RUNTIME_DIR"] = dir.path();
    const testing::OwnProcessRun run =
        testing::runInOwnProcess(program.empty() ? testing::thisProgram() : program, env);
    EXPECT_TRUE(run.passed) << run.out << run.err;
    return run.err;
}

// Lines on stderr that are neither the program's own diagnostics (PAGE, ERROR...) nor the offscreen
// platform's remarks about what it cannot do with a window.
std::vector<std::string> strangeLines(const std::string& err) {
    std::vector<std::string> out;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        bool ours = false;
        for (const char* form : {"PAGE ", "ERROR ", "OPEN ", "MSGBOX ", "This plugin does not support "})
            ours = ours || line.rfind(form, 0) == 0;
        if (!ours) out.push_back(line);
    }
    return out;
}

// The share of one core that this program takes, with `browser` its browser's processes too, while its
// loop runs `during` and then on, `span` in all. Counted as CPU time from /proc, which a busy machine
// does not stretch as it stretches wall time, though it raises it somewhat.
double coreShare(bool browser, const std::function<void()>& during = [] {},
                 std::chrono::milliseconds span = std::chrono::milliseconds(3000)) {
    using std::chrono::milliseconds;
    auto processes = [&] {
        std::vector<pid_t> pids;
        if (browser)
            for (const auto& p : browserProcesses()) pids.push_back(p.pid);
        pids.push_back(::getpid());
        return pids;
    };
    // This program's own time is read last at the start and first at the end: looking for the
    // processes costs it something, outside the time counted. A process that ended meanwhile took
    // its time along.
    const std::vector<pid_t> pids = processes();
    std::map<pid_t, milliseconds> before;
    for (pid_t pid : pids)
        if (const auto p = processState(pid)) before[pid] = p->cpu;
    QElapsedTimer clock;
    clock.start();
    during();
    if (clock.elapsed() < span.count()) testing::runLoopFor(span - milliseconds(clock.elapsed()));
    milliseconds used(0);
    for (auto pid = pids.rbegin(); pid != pids.rend(); ++pid)
        if (const auto p = processState(*pid)) used += p->cpu - before[*pid];
    const double elapsed = static_cast<double>(clock.elapsed());
    // A process that started meanwhile counts whole.
    for (pid_t pid : processes())
        if (const auto p = processState(pid); p && !before.count(pid)) used += p->cpu;
    return 100.0 * static_cast<double>(used.count()) / elapsed;
}

class HostilePages : public StationInfoPages {
protected:
    // The renderer process of the page shown.
    pid_t rendererPid() {
        QObject* page = shownPage();
        return page ? static_cast<pid_t>(page->property("renderProcessPid").toLongLong()) : 0;
    }
    // Whether the browser's renderers are all gone, each waited for by the process that started it:
    // the browser's zygotes have no children.
    bool noRenderer() {
        for (const auto& p : browserProcesses())
            if (p.parent != ::getpid()) return false;
        return true;
    }
    QLabel* label(const char* name) { return pageWidget()->findChild<QLabel*>(name); }
    // The line under the page, when it shows.
    std::string reason() {
        QLabel* l = label("reason");
        return l && l->isVisibleTo(pageWidget()) ? l->text().toStdString() : "";
    }
    bool shows(const std::string& title) {
        return until([&] { return shownTitle() == title; });
    }
};

TEST_F(HostilePages, APageAskingToStayHoldsNoNavigationOfTheProgramAndGetsNoFromItsOwnConfirm) {
    start();
    form9.show();
    ASSERT_TRUE(fetched(kTranslationPage));
    const struct {
        const char* way;
        std::function<void()> moveOn;
        const char* title;
    } ways[] = {
        {"an arrival", [&] { link("Q0ABC", "Ann"); }, "/db/Q0ABC"},
        {"a page button", [&] { form9.Command2.click(); }, "/"},
        {"Hide and show, then an arrival",
         [&] {
             form9.Command5.click();
             form9.show();
             link("Q0XYZ", "Bob");
         },
         "/db/Q0XYZ"},
        {"the close box and a re-open, then an arrival",
         [&] {
             views.viewFor(form9)->close();
             form9.show();
             link("Q0DEF", "Dee");
         },
         "/db/Q0DEF"},
    };
    for (const auto& w : ways) {
        link("Q0LEAVE", "Lee");
        ASSERT_TRUE(shows("/db/Q0LEAVE")) << w.way;
        ASSERT_TRUE(clickPage([&] { return shownTitle() != "/db/Q0LEAVE"; })) << w.way;
        EXPECT_EQ(shownTitle(), "refused") << "the page's own confirm() is answered no";
        w.moveOn();
        EXPECT_TRUE(shows(w.title)) << w.way << ": " << shownTitle();
    }
    EXPECT_TRUE(rt.boxes.empty());
}

TEST_F(HostilePages, AScriptThatNeverEndsHoldsNoLaterPageOfItsSiteAndEndsWithItsPage) {
    start();
    form9.show();
    const struct {
        const char* way;
        std::function<void()> moveOn;
        const char* title;
    } ways[] = {
        {"an arrival", [&] { link("Q0XYZ", "Bob"); }, "/db/Q0XYZ"},
        {"the QRZ button",
         [&] {
             form9.Text1.type("q0def");
             form9.Command1.click();
         },
         "/db/Q0DEF"},
    };
    for (const auto& w : ways) {
        link("Q0LOOP", "Lou");
        ASSERT_TRUE(shows("looping")) << w.way;
        const pid_t looping = rendererPid();
        ASSERT_GT(looping, 0);
        w.moveOn();
        // The page a station's arrival asks for is there within ten seconds, whatever the page before
        // does (some half a second on a machine kept busy by eight other processes).
        EXPECT_TRUE(until([&] { return shownTitle() == w.title; }, std::chrono::seconds(10)))
            << w.way << ": " << shownTitle();
        EXPECT_TRUE(until([&] { return ended(looping); })) << w.way << ": the looping renderer goes with its page";
    }
}

// A page in the hidden window: whatever it does, it comes to rest (or is stopped) within seconds of its
// arrival, and from then on the program and its browser together take at most 2 % of a core. Shown
// again, the page is there.
struct HiddenPage {
    const char* call;   // the page of this station: what it does
    const char* title;  // the page's title once it is shown again
    const char* line;   // or the line under it, when it was stopped
};

class PagesInTheHiddenWindow : public HostilePages, public ::testing::WithParamInterface<HiddenPage> {};

TEST_P(PagesInTheHiddenWindow, ComeToRestAndCostTheNodeNothingUntilShown) {
    const HiddenPage& c = GetParam();
    start();
    form9.show();
    ASSERT_TRUE(fetched(kTranslationPage));
    form9.Command5.click();  // Hide
    QElapsedTimer arrived;
    arrived.start();
    link(c.call, "Hal");
    ASSERT_TRUE(fetched(callsignLookupPage(c.call))) << "fetched while the window is hidden";
    if (*c.line)
        ASSERT_TRUE(until([&] { return reason() == c.line; })) << reason();
    else
        ASSERT_TRUE(until([&] { return lifecycle() == kDiscarded; })) << lifecycle();
    ASSERT_TRUE(until([&] { return noRenderer(); })) << "the page's renderer ends";
    // The bound holds from ten seconds after the page came; until then the browser may still be
    // tidying up after the renderer that ended, which a busy machine spreads over seconds.
    if (const qint64 left = 10000 - arrived.elapsed(); left > 0) testing::runLoopFor(std::chrono::milliseconds(left));
    EXPECT_LE(coreShare(true), 2.0) << "% of a core, the program and its browser's processes";

    form9.show();
    if (*c.line) {
        EXPECT_EQ(reason(), c.line);
    } else {
        // A page put away keeps its title: the page is there once it was fetched again.
        EXPECT_TRUE(fetched(callsignLookupPage(c.call), 2)) << "the page is loaded again as the window shows";
        EXPECT_TRUE(shows(c.title)) << shownTitle();
        EXPECT_EQ(lifecycle(), kActive);
    }
}

const char* const kTooManyBoxes = "The page stopped: it asked for more boxes than a page may.";

INSTANTIATE_TEST_SUITE_P(StationInfo, PagesInTheHiddenWindow,
                         ::testing::Values(HiddenPage{"Q0LOOP", "looping", ""},  // a script that never ends
                                           HiddenPage{"Q0HOLD", "holding", ""},  // ... nor lets the page load
                                           HiddenPage{"Q0RELOAD", "reloading", ""},
                                           HiddenPage{"Q0SLOW", "came late", ""},  // comes only after its rest was due
                                           HiddenPage{"Q0NAG", "", kTooManyBoxes}),
                         [](const auto& info) { return std::string(info.param.call); });

// A page in the shown window that asks the program for something (each ask answered on the program's
// one thread, as fast as some ten thousand a second) costs the program little: one that asks more than
// a few times a second is stopped, the line under it says why, and the next page loads; one that asks
// now and then goes on.
struct AskingPage {
    const char* call;  // the page of this station: what it asks for, once clicked
    const char* line;  // the line under it by the end, "" for none
};

class PagesThatAskTheProgram : public HostilePages, public ::testing::WithParamInterface<AskingPage> {};

TEST_P(PagesThatAskTheProgram, CostItLittleAndAreStoppedWhenTheyAskTooOften) {
    const AskingPage& c = GetParam();
    start();
    form9.show();
    link(c.call, "Ash");
    ASSERT_TRUE(shows("listening"));
    // A page asking too often may be stopped before its title says it began. A page stopped costs the
    // program once more, as the next one is made ready: its share is counted over six seconds, as a page
    // that goes on asking costs in each of them. (Beside eight busy processes the same work took 5.4 % of
    // three seconds, quiet at most 2.3 %.)
    const double share = coreShare(
        false, [&] { ASSERT_TRUE(clickPage([&] { return shownTitle() == "asking" || !reason().empty(); })); },
        std::chrono::seconds(6));
    EXPECT_LE(share, 5.0) << "% of a core, the program";
    if (*c.line) {
        EXPECT_TRUE(until([&] { return reason() == c.line; })) << reason();
    } else {
        EXPECT_EQ(reason(), "");
        EXPECT_EQ(shownTitle(), "asking");
    }
    link("Q0XYZ", "Bob");
    EXPECT_TRUE(shows("/db/Q0XYZ"));
    EXPECT_EQ(reason(), "");
    EXPECT_TRUE(browser()->isVisible());
}

INSTANTIATE_TEST_SUITE_P(StationInfo, PagesThatAskTheProgram,
                         ::testing::Values(AskingPage{"Q0ALERT", kTooManyBoxes}, AskingPage{"Q0CONFIRM", kTooManyBoxes},
                                           AskingPage{"Q0PROMPT", kTooManyBoxes}, AskingPage{"Q0PRINT", kTooManyBoxes},
                                           AskingPage{"Q0LEAVES", kTooManyBoxes},
                                           AskingPage{"Q0CONSOLE",
                                                      "The page stopped: it wrote more console lines than a page "
                                                      "may."},
                                           AskingPage{"Q0NOWANDTHEN", ""}),
                         [](const auto& info) { return std::string(info.param.call); });

TEST_F(HostilePages, APageWhoseProcessWasKilledSaysSoUntilTheNextPageLoads) {
    start();
    form9.show();
    link("Q0ABC", "Ann");
    ASSERT_TRUE(shows("/db/Q0ABC"));
    EXPECT_EQ(reason(), "");
    ASSERT_EQ(::kill(rendererPid(), SIGKILL), 0);
    ASSERT_TRUE(until([&] { return !reason().empty(); }));
    EXPECT_EQ(reason(), "The page stopped: its process was killed.");
    link("Q0XYZ", "Bob");
    EXPECT_TRUE(shows("/db/Q0XYZ"));
    EXPECT_EQ(reason(), "");
    EXPECT_TRUE(form9.WebBrowser1.showsPages());
}

TEST_F(HostilePages, ASiteOrProxyAskingForAPasswordIsAskedOnceAndItsAnswerShown) {
    start();
    form9.show();
    link("Q0AUTH", "Pat");
    const std::string site = callsignLookupPage("Q0AUTH");
    ASSERT_TRUE(until([&] { return shownUrl() == site && shownTitle() != site; })) << shownTitle();
    EXPECT_EQ(shownTitle(), "refused") << "the site's own page for the refusal";
    EXPECT_EQ(proxy().count(site), 1);
    form9.Navigate("https://proxy-auth.example/");
    ASSERT_TRUE(shows("proxy-auth.example")) << "the browser's error page";
    int asked = 0;
    for (const auto& r : proxy().requests()) asked += r == "CONNECT proxy-auth.example:443";
    EXPECT_EQ(asked, 1);
}

TEST_F(HostilePages, APageThatEatsMemoryEndsWithinItsBoundSilentlyAndTheNextPageLoads) {
    if (const auto err = runAlone()) {
        EXPECT_EQ(strangeLines(*err), std::vector<std::string>{}) << "nothing of the browser's on stderr";
        return;
    }
    start();
    form9.show();
    link("Q0HOG", "Hal");
    ASSERT_TRUE(shows("eating"));
    // Every process of the browser has the bound, and cannot raise it: its hard limit is the same.
    for (const auto& p : browserProcesses()) {
        const auto limit = testing::dataLimit(p.pid);
        EXPECT_EQ(limit.soft + " " + limit.hard, "536870912 536870912") << p.pid;
    }
    const pid_t eater = rendererPid();
    long most = 0;
    ASSERT_TRUE(until([&] {
        if (const auto p = processState(eater)) most = std::max(most, p->residentKiB);
        return !reason().empty();
    })) << "the page still eats: " << most << " KiB";
    EXPECT_LT(most, 1L << 20) << "KiB resident, at most";
    EXPECT_EQ(reason(), "The page stopped: it crashed, or took more memory than a page may have.");
    link("Q0XYZ", "Bob");
    EXPECT_TRUE(shows("/db/Q0XYZ"));
}

// What the program and the browser's processes (all of them together) hold in memory, as resident.
struct Resident {
    long programKiB = 0, browserKiB = 0;
};
Resident resident() {
    Resident r;
    if (const auto self = processState(::getpid())) r.programKiB = self->residentKiB;
    for (const auto& p : browserProcesses()) r.browserKiB += p.residentKiB;
    return r;
}

// Reads what is resident every 10 ms until `done` holds for a reading. Between readings the program
// runs its events, as it would without the test.
bool readUntil(const std::function<bool(const Resident& now)>& done, std::chrono::seconds most) {
    QEventLoop loop;
    QTimer reading, deadline;
    bool held = false;
    QObject::connect(&reading, &QTimer::timeout, &loop, [&] {
        if ((held = done(resident()))) loop.quit();
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    reading.start(10);
    deadline.start(std::chrono::duration_cast<std::chrono::milliseconds>(most));
    loop.exec();
    return held;
}

// A page that takes memory of a kind no process's data limit bounds: pictures decoded into shared
// memory, records kept in IndexedDB and Blobs, both of which the browser's process (this program)
// holds.
struct MemoryKind {
    const char* name;
    const char* callsign;  // the proxy's page
    const char* title;     // what the page titles itself as it comes
};

class PagesTakingMemory : public HostilePages, public ::testing::WithParamInterface<MemoryKind> {};

// Run alone: the program's memory is the test's own, with nothing of other tests in it.
TEST_P(PagesTakingMemory, APageThatTakesTooMuchStopsSaysSoAndTheNextLoadsWithoutWhatItKept) {
    if (runAlone()) return;
    constexpr long kBrowserBoundKiB = 1L << 20, kProgramBoundKiB = 512L << 10, kAfterKiB = 64L << 10;
    start();
    form9.show();
    link("Q0ABC", "Ann");
    ASSERT_TRUE(shows("/db/Q0ABC"));
    const Resident level = resident();

    link(GetParam().callsign, "Hal");
    ASSERT_TRUE(shows(GetParam().title));
    // Read while the page runs, until it stops or passes a bound.
    Resident peak = level;
    ASSERT_TRUE(readUntil(
        [&](const Resident& now) {
            peak.programKiB = std::max(peak.programKiB, now.programKiB);
            peak.browserKiB = std::max(peak.browserKiB, now.browserKiB);
            return !reason().empty() || peak.browserKiB - level.browserKiB > kBrowserBoundKiB ||
                   peak.programKiB - level.programKiB > kProgramBoundKiB;
        },
        std::chrono::seconds(90)))
        << "the page still runs, its peaks " << peak.browserKiB - level.browserKiB << " KiB above the browser's level, "
        << peak.programKiB - level.programKiB << " KiB above the program's";
    EXPECT_EQ(reason(), "The page stopped: it took more memory than a page may have.");
    EXPECT_LE(peak.browserKiB - level.browserKiB, kBrowserBoundKiB) << "KiB above the browser's level";
    EXPECT_LE(peak.programKiB - level.programKiB, kProgramBoundKiB) << "KiB above the program's level";

    link("Q0XYZ", "Bob");
    EXPECT_TRUE(shows("/db/Q0XYZ"));
    EXPECT_EQ(reason(), "");
    long after = 0;
    EXPECT_TRUE(readUntil(
        [&](const Resident& now) {
            after = now.programKiB - level.programKiB;
            return after <= kAfterKiB;
        },
        std::chrono::seconds(30)))
        << "the program still holds " << after << " KiB above its level";
}

INSTANTIATE_TEST_SUITE_P(StationInfo, PagesTakingMemory,
                         ::testing::Values(MemoryKind{"Pictures", "Q0PICS", "pictures"},
                                           MemoryKind{"IndexedDB", "Q0STORE", "storing"},
                                           MemoryKind{"Blobs", "Q0BLOBS", "blobs"}),
                         [](const ::testing::TestParamInfo<MemoryKind>& info) { return std::string(info.param.name); });

TEST_F(HostilePages, ABrowserWhoseHelpersWereAllKilledShowsAddressesSaysWhyAndLeavesNoZombie) {
    if (const auto err = runAlone()) {
        EXPECT_NE(err->find("ERROR WebBrowser1: the embedded browser stopped (its helper processes ended)\n"),
                  std::string::npos)
            << *err;
        EXPECT_EQ(strangeLines(*err), std::vector<std::string>{});
        return;
    }
    start();
    form9.show();
    link("Q0ABC", "Ann");
    ASSERT_TRUE(shows("/db/Q0ABC"));
    FormView& view = *views.viewFor(form9);
    ASSERT_TRUE(laidOut(view));
    const QSize first = view.size(), larger = first * 3 / 2;
    view.resize(larger);
    const auto helpers = browserProcesses();
    ASSERT_GE(helpers.size(), 2u);
    for (const auto& p : helpers) ::kill(p.pid, SIGKILL);
    ASSERT_TRUE(until([&] {
        return std::all_of(helpers.begin(), helpers.end(), [](const ProcessState& p) { return ended(p.pid); });
    }));

    link("Q0XYZ", "Bob");
    ASSERT_TRUE(until([&] { return label("address") != nullptr; })) << "the address view in the browser's place";
    EXPECT_EQ(label("address")->text().toStdString(), callsignLookupPage("Q0XYZ"));
    EXPECT_EQ(reason(), "Pages are not shown here: the embedded browser stopped (its helper processes ended).");
    EXPECT_FALSE(browser() && browser()->isVisibleTo(pageWidget())) << "the browser's grey pane";
    EXPECT_FALSE(form9.WebBrowser1.showsPages());
    // "Open in browser", hidden until now, takes its place beside the address, not over it.
    QWidget* open = view.widgetFor(form9.OpenPage);
    EXPECT_TRUE(until([&] { return open->isVisible() && open->x() >= pageWidget()->geometry().right(); }))
        << "at " << open->x() << "," << open->y() << " beside a pane ending at " << pageWidget()->geometry().right();
    // Every control placed again at the larger size, and back where it was when the window goes to its
    // first size and is made larger again.
    expectEveryControlWhole(view, form9);
    const auto placed = placesOf(view, form9);
    view.resize(first);
    expectEveryControlWhole(view, form9);
    view.resize(larger);
    const auto again = placesOf(view, form9);
    for (const auto& [w, before] : placed) {
        const QRect after = again.count(w) ? again.at(w) : QRect();
        EXPECT_TRUE(std::abs(after.left() - before.left()) <= 2 && std::abs(after.top() - before.top()) <= 2 &&
                    std::abs(after.right() - before.right()) <= 2 && std::abs(after.bottom() - before.bottom()) <= 2)
            << placedName(w) << " placed at " << before.x() << "," << before.y() << " " << before.width() << "x"
            << before.height() << ", at " << after.x() << "," << after.y() << " " << after.width() << "x"
            << after.height() << " when made larger again";
    }
    EXPECT_EQ(zombieChildren(), std::vector<pid_t>{});
    // From then on the page buttons open their pages in the desktop's browser, as without a browser.
    form9.Command2.click();
    EXPECT_EQ(label("address")->text().toStdString(), kEqslPage);
    EXPECT_EQ(rt.urls, std::vector<std::string>{kEqslPage});
}

TEST_F(HostilePages, AHelperProgramThatEndsAtOnceLeavesTheAddressViewAndNoZombie) {
    if (const auto err = runAlone({{"QTWEBENGINEPROCESS_PATH", "/bin/false"}})) {
        EXPECT_NE(err->find("ERROR WebBrowser1: the embedded browser could not start (its helper /bin/false ended at "
                            "once)\n"),
                  std::string::npos)
            << *err;
        return;
    }
    start();
    form9.show();
    ASSERT_TRUE(until([&] { return label("address") != nullptr; }));
    EXPECT_EQ(label("address")->text().toStdString(), kTranslationPage);
    EXPECT_EQ(reason(),
              "Pages are not shown here: the embedded browser could not start (its helper /bin/false ended at once).");
    EXPECT_FALSE(form9.WebBrowser1.showsPages());
    EXPECT_EQ(zombieChildren(), std::vector<pid_t>{});
}

// The browser's processes run tarnwick-pages-helper beside its module first, with the program's
// rights: one that is missing, or that another user could have changed, is not run.
TEST_F(HostilePages, AHelperStarterMissingOrChangeableByOthersKeepsTheBrowserFromStarting) {
    if (alone()) {  // a copy of this program: the browser does not start, the window says why
        start();
        form9.show();
        EXPECT_TRUE(until([&] { return label("address") != nullptr; }));
        EXPECT_EQ(browserProcesses().size(), 0u);
        return;
    }
    const std::filesystem::path build = std::filesystem::path(TARNWICK_BIN).parent_path();
    const struct {
        const char* what;
        std::optional<std::filesystem::perms> starter;  // none: no starter beside the module
        std::string why;                                // after the folder's path
    } cases[] = {
        {"missing", std::nullopt, "/tarnwick-pages-helper was not found"},
        {"writable by others", std::filesystem::perms(0757), "/tarnwick-pages-helper"},
    };
    for (const auto& c : cases) {
        testing::TempDir folder;
        // This test program, with a copy of the module beside it: the module it loads.
        const std::string program = folder.file("tarnwick_ui_tests");
        std::filesystem::copy_file(testing::thisProgram(), program);
        std::filesystem::copy_file(build / "tarnwick-pages.so", folder.file("tarnwick-pages.so"));
        if (c.starter) {
            std::filesystem::copy_file(build / "tarnwick-pages-helper", folder.file("tarnwick-pages-helper"));
            std::filesystem::permissions(folder.file("tarnwick-pages-helper"), *c.starter);
        }
        const std::string err = *runAlone({}, program);
        const std::string line = std::string("ERROR WebBrowser1: the embedded browser could not start (") +
                                 (c.starter ? "others may write to " : "") + folder.path() + c.why + ")\n";
        EXPECT_NE(err.find(line), std::string::npos) << c.what << "\n" << err;
    }
}

TEST(PageViewWithoutBrowser, ABuildWithoutTheBrowserShowsTheAddressAndSaysSo) {
#ifdef TARNWICK_HAS_PAGES
    GTEST_SKIP() << "this build has the embedded browser";
#endif
    testApp();
    testing::ToolSurroundings s;
    Form9 form9(s.ctx);
    ViewManager views({&form9});
    ScopedEnv sandboxOff("QTWEBENGINE_DISABLE_SANDBOX", "1");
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
    ScopedEnv sandboxOn("QTWEBENGINE_DISABLE_SANDBOX", nullptr);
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
