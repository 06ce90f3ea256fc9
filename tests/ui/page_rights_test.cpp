// What a page in the station-info window may do, with the real browser and every page answered by the
// local proxy (the /rights/ pages of page_proxy.py): a download it starts saves nothing anywhere, its
// script opens no window as it loads (none here, none in the desktop's browser), it is refused what it
// asks for (notifications, the position, the camera, the microphone), and neither a link nor a
// redirect takes it to a local file.

#include "ui/station_info_pages.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "ui/own_process.h"

namespace tarnwick::test {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const std::string kRights = "https://pages.example/rights/";
// What the proxy's download holds.
const std::string kDownloadBody = "Tarnwick test download: this must not reach the disk.\n";

// The test's working folder for as long as it lives.
class WorkingIn {
public:
    explicit WorkingIn(const std::string& folder) : was_(fs::current_path()) { fs::current_path(folder); }
    ~WorkingIn() { fs::current_path(was_); }

private:
    fs::path was_;
};

// The files under `folder` that hold the download, or are named as one is saved or while it is saved.
std::vector<std::string> downloadsIn(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied)) {
        if (!e.is_regular_file()) continue;
        const std::string name = e.path().filename().string();
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (name.rfind("tarnwick-download", 0) == 0 || name.ends_with(".crdownload") || text.str() == kDownloadBody)
            found.push_back(e.path().string());
    }
    return found;
}

class PageRights : public StationInfoPages {
protected:
    // The browser's page, and whether it is loading one.
    QObject* page() { return engineObject("QWebEnginePage"); }
    bool loading() { return page() && page()->property("loading").toBool(); }
    // The downloads the page shown has asked for that the browser has done with, whatever became of
    // them (each page has a profile of its own, which keeps its downloads).
    int downloadsDone() {
        QObject* profile = engineObject("QWebEngineProfile");
        int n = 0;
        if (profile)
            for (QObject* o : profile->findChildren<QObject*>())
                n += o->inherits("QWebEngineDownloadRequest") && o->property("isFinished").toBool();
        return n;
    }
    // Shows the window, then opens a page in it and waits until the page titled `title` is shown.
    void showThenOpen(const std::string& url, const std::string& title) {
        start();
        form9.show();
        windows = QApplication::topLevelWidgets().size();
        form9.Navigate(url);
        ASSERT_TRUE(until([&] { return shownTitle() == title; })) << shownUrl() << " " << shownTitle();
    }
    qsizetype windows = 0;  // the program's windows when the page was opened
};

TEST_F(PageRights, ADownloadLeavesNoFileInTheHomeFolderTheDownloadFolderOrTheWorkingFolder) {
    TempDir home, work;
    ScopedEnv homeHere("HOME", home.path().c_str());
    ScopedEnv noUserFolders("XDG_CONFIG_HOME", home.file("config").c_str());
    WorkingIn workHere(work.path());
    start();
    form9.show();
    // The window's own page is a file to save; a page's script asks for one as the page loads.
    const std::string roads[] = {kRights + "download", kRights + "starts-download"};
    int asked = 0;
    for (const std::string& road : roads) {
        form9.Navigate(road);
        ++asked;
        ASSERT_TRUE(until([&] { return proxy().count(kRights + "download") == asked && downloadsDone() == 1; }))
            << road;
        for (const std::string& folder : {home.path(), work.path()})
            EXPECT_EQ(downloadsIn(folder), std::vector<std::string>{}) << road;
    }
    EXPECT_TRUE(rt.urls.empty()) << "nor is the file handed to the desktop";
}

TEST_F(PageRights, AScriptOpensNoWindowAsItsPageLoads) {
    ::testing::internal::CaptureStderr();
    // The script opens two windows, then goes on to the next page: once that is shown, the windows
    // were asked for long before.
    showThenOpen(kRights + "opens-windows", "/rights/windows-opened");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(proxy().count(kRights + "opens-windows"), 1);
    EXPECT_TRUE(rt.urls.empty()) << rt.urls.front();
    EXPECT_EQ(err.find("OPEN "), std::string::npos) << err;
    EXPECT_EQ(proxy().count("https://elsewhere.example/popup-1"), 0);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windows) << "no window of the browser's own";
}

// Without a camera or a microphone Chromium would not even ask: it is given its fake ones, which
// takes a browser of its own.
TEST_F(PageRights, APageAskingForNotificationsThePositionTheCameraOrTheMicrophoneIsRefusedEach) {
    if (!testing::ownProcess()) {
        const testing::OwnProcessRun run = testing::runInOwnProcess(testing::thisProgram());
        EXPECT_TRUE(run.passed) << run.out << run.err;
        return;
    }
    ScopedEnv flags("QTWEBENGINE_CHROMIUM_FLAGS",
                    (proxy().chromiumFlags() + " --use-fake-device-for-media-stream").c_str());
    // The page titles itself with what it got, once it got an answer for all four.
    showThenOpen(kRights + "asks-permissions",
                 "notifications:denied geolocation:denied camera:NotAllowedError microphone:NotAllowedError");
}

// Chromium keeps pages from local files by its own rules too; an operator's flags may relax them
// (--disable-web-security), and the program's own rule holds all the same. Chromium reads its flags
// once, as it starts: each case runs in a process of its own.
class PagesAndLocalFiles : public PageRights, public ::testing::WithParamInterface<const char*> {};

TEST_P(PagesAndLocalFiles, NeitherALinkNorARedirectTakesAPageToALocalFile) {
    if (!testing::ownProcess()) {
        const testing::OwnProcessRun run = testing::runInOwnProcess(testing::thisProgram());
        EXPECT_TRUE(run.passed) << run.out << run.err;
        return;
    }
    ScopedEnv flags("QTWEBENGINE_CHROMIUM_FLAGS", (proxy().chromiumFlags() + " " + GetParam()).c_str());
    TempDir dir;
    dir.write("secret.html", "<!DOCTYPE html><html><head><title>A local file</title></head><body>local</body></html>");
    const std::string file = "file://" + dir.file("secret.html");
    // Any opening of the file, by whatever process.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.file("secret.html").c_str(), IN_OPEN | IN_ACCESS), 0);

    // A page that is all a link to the file. Clicked, it titles itself in the task after the click,
    // by when the link's navigation has been asked for.
    const std::string linking = kRights + "links-to?to=" + file;
    showThenOpen(linking, "/rights/links-to");
    ASSERT_TRUE(clickPage([&] { return shownTitle() == "settled"; }))
        << shownUrl() << " " << shownTitle() << (loading() ? ", loading" : "");
    ASSERT_TRUE(until([&] { return !loading(); }));
    EXPECT_EQ(shownUrl(), linking) << "the page where it was";

    // A page whose server sends the browser on to the file.
    const std::string redirect = kRights + "redirect?to=" + file;
    form9.Navigate(redirect);
    ASSERT_TRUE(fetched(redirect));
    // Wherever it ends, the page is no longer the one before.
    ASSERT_TRUE(until([&] { return !loading() && shownUrl() != linking; })) << shownUrl();
    EXPECT_EQ(shownUrl().rfind("file:", 0), std::string::npos) << shownUrl();
    EXPECT_NE(shownTitle(), "A local file");

    char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the file was opened";
    ::close(watch);
}

INSTANTIATE_TEST_SUITE_P(StationInfo, PagesAndLocalFiles, ::testing::Values("", "--disable-web-security"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param ? "WithChromiumsRulesRelaxed" : "WithChromiumsRules");
                         });

}  // namespace
}  // namespace tarnwick::test
