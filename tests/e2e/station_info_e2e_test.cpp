// The station-info window's embedded browser in the real program on a desktop, every page answered by
// a local proxy: the browser starts only when the window is first shown, loads the page of a station
// that came before, loads a later station's page while the window is hidden (and then puts it away
// until the window is shown again), and never starts the desktop's browser. A browser that cannot
// start leaves the program running, and a copy of the program with no browser module beside it loads
// none from anywhere else.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/desktop.h"
#include "support/node.h"
#include "support/page_proxy.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace tarnwick::testing {
namespace {

const char* const kSilent = "[SETTINGS]\nCONDISC=0\n";  // the speech tool does not announce arrivals

// How many of the process's children are Qt WebEngine's helper processes.
int browserChildren(pid_t parent) {
    int n = 0;
    for (const auto& c : childrenOf(parent)) n += c.name.rfind("QtWebEngine", 0) == 0;
    return n;
}

// How many renderers of pages the browser has: the children of its helper processes (its zygotes),
// until each is waited for.
int renderers(pid_t program) {
    int n = 0;
    for (const auto& zygote : childrenOf(program)) n += static_cast<int>(childrenOf(zygote.pid).size());
    return n;
}

// The libraries of Mesa's GL drivers the process has mapped, one a line.
std::string mappedGlDrivers(pid_t pid) {
    std::string found;
    for (const std::string& file : mappedFiles(pid))
        if (file.find("/dri/") != std::string::npos || file.find("gallium") != std::string::npos ||
            file.find("GLX_mesa") != std::string::npos || file.find("EGL_mesa") != std::string::npos)
            found += file + "\n";
    return found;
}

// The files under a folder, by their paths inside it, but for those under the given ones.
std::vector<std::string> filesUnder(const std::filesystem::path& root, const std::vector<std::string>& except) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const std::string rel = std::filesystem::relative(e.path(), root).string();
        bool excepted = false;
        for (const auto& x : except) excepted = excepted || rel.rfind(x, 0) == 0;
        if (!excepted) out.push_back(rel);
    }
    return out;
}

// The launcher's buttons, pressed from the keyboard: Tab (Shift+Tab) moves to the next (the one
// before), Space presses. Its seventh button shows the station-info window, its fourteenth hides
// every tool window.
class Launcher {
public:
    Launcher(Desktop& desktop, pid_t app) : desktop_(desktop), app_(app) {}
    bool up() {
        return eventually([&] { return !id().empty(); }, std::chrono::seconds(60));
    }
    void keys(std::vector<std::string> keys) {
        std::vector<std::string> argv{"/usr/bin/xdotool", "windowactivate", "--sync", id(), "key", "--clearmodifiers"};
        argv.insert(argv.end(), keys.begin(), keys.end());
        desktop_.run(argv);
    }
    static std::vector<std::string> press(const std::string& move, int times) {
        std::vector<std::string> k(times, move);
        k.push_back("space");
        return k;
    }

private:
    std::string id() {
        const std::string out = desktop_.run(
            {"/usr/bin/xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(app_), "--name", "^Tarnwick$"});
        return out.substr(0, out.find('\n'));
    }
    Desktop& desktop_;
    pid_t app_;
};

// Skips the test in a build without the embedded browser (Qt WebEngine was not installed).
#ifdef TARNWICK_HAS_PAGES
#define NEED_BROWSER()
#else
#define NEED_BROWSER() GTEST_SKIP() << "this build has no embedded browser"
#endif

TEST(StationInfoEndToEnd, TheBrowserStartsAtTheFirstShowAndLoadsEachArrivalShownOrHidden) {
    NEED_BROWSER();
    NEED_DESKTOP(desktop);
    PageProxy proxy;
    ASSERT_TRUE(proxy.up()) << proxy.err();
    Node node;
    node.writeSettings("brightcalltts.ini", kSilent);
    auto env = desktop.appEnv();
    env["QTWEBENGINE_DISABLE_SANDBOX"] = "1";
    env["QTWEBENGINE_CHROMIUM_FLAGS"] = proxy.chromiumFlags();
    // A home of its own, where a GL driver would also keep its shader cache.
    const std::string home = node.dir().file("home");
    std::filesystem::create_directories(home);
    env["HOME"] = home;
    env["XDG_CACHE_HOME"] = home + "/.cache";
    Process& app = node.start("ok", env);
    ASSERT_TRUE(node.started()) << app.err();
    Launcher launcher(desktop, app.pid());
    ASSERT_TRUE(launcher.up()) << app.err();
    auto infoShown = [&] { return !desktop.shownWindows("Internet Option$").empty(); };

    const std::string early = "https://www.qrz.com/db/Q0ABC", hidden = "https://www.qrz.com/db/Q0XYZ";
    ASSERT_EQ(node.hostCommand({"connected", "Q0ABC", "Ann"}), 0);
    ASSERT_TRUE(eventually([&] { return app.err().find("PAGE " + early + "\n") != std::string::npos; })) << app.err();
    EXPECT_TRUE(proxy.requests().empty());
    EXPECT_EQ(browserChildren(app.pid()), 0) << "no browser before the window is shown";

    launcher.keys(Launcher::press("Tab", 7));
    ASSERT_TRUE(eventually(infoShown)) << app.err();
    ASSERT_TRUE(eventually([&] { return proxy.count(early) == 1; }, std::chrono::seconds(90)))
        << "the page of the station that came before the first show\n" << app.err();
    EXPECT_GT(browserChildren(app.pid()), 0);
    EXPECT_EQ(proxy.count("https://translate.google.com/"), 0) << "only the page opened last is loaded";

    launcher.keys(Launcher::press("Tab", 7));  // "Hide All Programs"
    ASSERT_TRUE(eventually([&] { return !infoShown(); })) << app.err();
    ASSERT_EQ(node.hostCommand({"connected", "Q0XYZ", "Bob"}), 0);
    ASSERT_TRUE(eventually([&] { return proxy.count(hidden) == 1; }, std::chrono::seconds(90)))
        << "loaded while the window is hidden\n" << app.err();
    EXPECT_FALSE(infoShown());
    // Then put away: no renderer runs for the hidden window's page; shown again, it is loaded again.
    EXPECT_TRUE(eventually([&] { return renderers(app.pid()) == 0; })) << renderers(app.pid()) << " renderers";

    launcher.keys(Launcher::press("shift+Tab", 7));
    EXPECT_TRUE(eventually(infoShown)) << app.err();
    EXPECT_TRUE(eventually([&] { return proxy.count(hidden) == 2; })) << "the page put away, loaded again";
    EXPECT_TRUE(app.running()) << app.err();
    // The desktop's browser was never asked, and the browser said nothing of its own.
    const std::string err = app.err();
    EXPECT_EQ(err.find("OPEN "), std::string::npos) << err;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("PAGE ", 0), 0u) << line;
    // Pages are drawn in software: no GL driver in the program. In its home the browser leaves only
    // Chromium's certificate store (GStreamer keeps its registry there too).
    EXPECT_EQ(mappedGlDrivers(app.pid()), "");
    EXPECT_EQ(filesUnder(home, {".pki/nssdb/", ".cache/gstreamer-1.0/"}), std::vector<std::string>{});
}

TEST(StationInfoEndToEnd, ABrowserThatCannotStartLeavesTheAddressViewAndTheProgramRunning) {
    NEED_BROWSER();
    NEED_DESKTOP(desktop);
    Node node;
    node.writeSettings("brightcalltts.ini", kSilent);
    auto env = desktop.appEnv();
    env["QTWEBENGINE_DISABLE_SANDBOX"] = "1";
    // Qt WebEngine would end the whole program for want of its helper process.
    env["QTWEBENGINEPROCESS_PATH"] = node.dir().file("no/QtWebEngineProcess");
    Process& app = node.start("ok", env);
    ASSERT_TRUE(node.started()) << app.err();
    Launcher launcher(desktop, app.pid());
    ASSERT_TRUE(launcher.up()) << app.err();
    launcher.keys(Launcher::press("Tab", 7));
    ASSERT_TRUE(eventually([&] {
        return app.err().find("ERROR WebBrowser1: the embedded browser could not start (QtWebEngineProcess was not "
                              "found)\n") != std::string::npos;
    })) << app.err();
    EXPECT_TRUE(eventually([&] { return !desktop.shownWindows("Internet Option$").empty(); })) << app.err();
    // The program goes on: the next arrival is looked up.
    ASSERT_EQ(node.hostCommand({"connected", "Q0ABC", "Ann"}), 0);
    EXPECT_TRUE(eventually([&] { return app.err().find("PAGE https://www.qrz.com/db/Q0ABC\n") != std::string::npos; }))
        << app.err();
    EXPECT_TRUE(app.running());
    EXPECT_EQ(browserChildren(app.pid()), 0);
}

// Whether the process has mapped a file whose path holds `part`.
bool maps(pid_t pid, const std::string& part) {
    for (const std::string& file : mappedFiles(pid))
        if (file.find(part) != std::string::npos) return true;
    return false;
}

TEST(StationInfoEndToEnd, ACopyOfTheProgramWithoutTheBrowsersModuleBesideItLoadsNoneAndSaysSo) {
    NEED_BROWSER();
    NEED_DESKTOP(desktop);
    // The build's module stays where the build put it; the copy has none beside it.
    const std::filesystem::path build = std::filesystem::path(TARNWICK_BIN).parent_path();
    ASSERT_TRUE(std::filesystem::exists(build / "tarnwick-pages.so"));
    TempDir copies;
    const std::string program = copies.file("tarnwick");
    std::filesystem::copy_file(TARNWICK_BIN, program);
    Node node;
    node.writeSettings("brightcalltts.ini", kSilent);
    auto env = desktop.appEnv();
    env["QTWEBENGINE_DISABLE_SANDBOX"] = "1";
    Process& app = node.start("ok", env, program);
    ASSERT_TRUE(node.started()) << app.err();
    Launcher launcher(desktop, app.pid());
    ASSERT_TRUE(launcher.up()) << app.err();
    launcher.keys(Launcher::press("Tab", 7));
    // The program finds its folder with its links resolved.
    const std::string error = "ERROR WebBrowser1: the embedded browser could not be loaded (" +
                              std::filesystem::canonical(copies.path()).string() +
                              "/tarnwick-pages.so was not found)\n";
    ASSERT_TRUE(eventually([&] { return app.err().find(error) != std::string::npos; })) << app.err();
    EXPECT_TRUE(eventually([&] { return !desktop.shownWindows("Internet Option$").empty(); })) << app.err();
    EXPECT_FALSE(maps(app.pid(), "tarnwick-pages")) << "no module came into the program";
    EXPECT_FALSE(maps(app.pid(), "libQt6WebEngineCore"));
    // The program goes on: the next arrival is looked up.
    ASSERT_EQ(node.hostCommand({"connected", "Q0ABC", "Ann"}), 0);
    EXPECT_TRUE(eventually([&] { return app.err().find("PAGE https://www.qrz.com/db/Q0ABC\n") != std::string::npos; }))
        << app.err();
    EXPECT_TRUE(app.running());
    EXPECT_EQ(browserChildren(app.pid()), 0);
}

}  // namespace
}  // namespace tarnwick::testing
