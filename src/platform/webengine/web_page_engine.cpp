// The embedded browser on Qt WebEngine, built as the module tarnwick-pages.so (see page_engine.h).
// Pages come from the internet and are trusted with nothing: they reach no local file, open no
// window, box or dialog of their own, save nothing to the disk, and see nothing of the program. Nor
// do they hold the window: each page the program opens is a page of its own, with a profile of its own
// that goes with it, every process of the browser has a bound on its memory and a page's processes
// and the program another (page_memory.h), and what the browser's processes report stays off the
// program's stderr (tarnwick-pages-helper, pages_helper.cpp).

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAuthenticator>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMenu>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/webengine/page_engine.h"
#include "platform/webengine/page_memory.h"
#include "runtime/scoped_env.h"

namespace tarnwick {
namespace {

bool isWebScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// How many times a second a page may ask the program for something of a kind. Each ask is answered on
// the program's one thread, where the node's tools run, and a page can ask some ten thousand times a
// second without end.
class AskRate {
public:
    explicit AskRate(int mostASecond) : most_(mostASecond) {}
    // Counts one more ask; whether the page has now asked more often than it may.
    bool tooOften() {
        const auto now = std::chrono::steady_clock::now();
        if (now - since_ >= std::chrono::seconds(1)) {
            since_ = now;
            count_ = 0;
        }
        return ++count_ > most_;
    }

private:
    int most_;
    int count_ = 0;
    std::chrono::steady_clock::time_point since_{};
};

class Page : public QWebEnginePage {
public:
    Page(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
        // A page in the hidden window runs nothing: once it has loaded (Qt WebEngine then recommends
        // a rest), and at the latest a few seconds after it began to load, came or was hidden,
        // whatever it does meanwhile, it is discarded. Frozen would keep it as it is, but a script
        // that never ends, or that asks for box after box, never takes notice of a freeze;
        // discarded, the page's renderer ends, and showing the window loads it again.
        rest_->setSingleShot(true);
        connect(rest_, &QTimer::timeout, this, &Page::rest);
        connect(this, &QWebEnginePage::recommendedStateChanged, this, [this](LifecycleState recommended) {
            if (recommended != LifecycleState::Active) restIn(std::chrono::milliseconds(0));
        });
        const auto restSoonIfHidden = [this] {
            if (!isVisible()) restIn(kRestAtTheLatest);
        };
        connect(this, &QWebEnginePage::loadStarted, this, restSoonIfHidden);
        connect(this, &QWebEnginePage::urlChanged, this, restSoonIfHidden);
        connect(this, &QWebEnginePage::visibleChanged, this, [this](bool visible) {
            if (visible)
                rest_->stop();
            else
                restIn(kRestAtTheLatest);
        });
        connect(this, &QWebEnginePage::printRequested, this, [this] { box(); });
    }

    // Told once that the page asks the program for something more often than a page may, with the
    // line that says so. It runs inside the page's own call: whatever it does to the page waits.
    std::function<void(const QString& line)> asksTooOften;
    // Loaded, and its renderer has not ended: its scripts may run.
    bool running = false;

protected:
    // A page goes only to web pages: never to a local file, nor to the program's own resources or the
    // browser's internal pages. Frames inside a page may also hold the blank and inline documents
    // pages are made of.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        if (isWebScheme(url)) return true;
        if (isMainFrame) return false;
        const QString scheme = url.scheme().toLower();
        return scheme == QLatin1String("about") || scheme == QLatin1String("data") || scheme == QLatin1String("blob");
    }
    // A page picks no file from the disk for an upload.
    QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override { return {}; }
    // Nor does it open boxes in the operator's program: a box of Qt WebEngine's own would wait for
    // a person, and pages use them to nag. A page's confirm() is answered "no", and so is the
    // question "leave this page?" (Qt WebEngine asks it here too) when the page itself navigates;
    // the pages the program opens never meet it (WebPageEngine::load). A page that asks for them
    // (or for printing) more than a few times a second is stopped.
    void javaScriptAlert(const QUrl&, const QString&) override { box(); }
    bool javaScriptConfirm(const QUrl&, const QString&) override {
        box();
        return false;
    }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override {
        box();
        return false;
    }
    // What a page writes to its console is not the program's diagnostics; a page that writes hundreds
    // of lines a second is stopped all the same.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {
        if (consoleLines_.tooOften())
            tooOften(QStringLiteral("The page stopped: it wrote more console lines than a page may."));
    }

private:
    // How long a page in the hidden window runs at most, from when it began to load, came, or was
    // hidden, if it does not finish loading (a script that never ends may hold its load for good).
    static constexpr std::chrono::milliseconds kRestAtTheLatest{5000};
    void restIn(std::chrono::milliseconds wait) {
        if (!rest_->isActive() || rest_->remainingTimeAsDuration() > wait) rest_->start(wait);
    }
    // Only once the page has come: a page put away keeps only what it showed, not a page on its way
    // (the arrival's page from a slow site would be lost). A page that comes later is put away then.
    void rest() {
        if (!isVisible() && lifecycleState() == LifecycleState::Active && history()->count() > 0)
            setLifecycleState(LifecycleState::Discarded);
    }

    // A box, the question "leave this page?" and printing: a few a second at most.
    void box() {
        if (boxes_.tooOften()) tooOften(QStringLiteral("The page stopped: it asked for more boxes than a page may."));
    }
    void tooOften(const QString& line) {
        if (toldTooOften_) return;
        toldTooOften_ = true;
        if (asksTooOften) asksTooOften(line);
    }

    // A child, not a member: Qt WebEngine's own destructor may still tell the page it was hidden.
    QTimer* rest_ = new QTimer(this);
    AskRate boxes_{10};
    AskRate consoleLines_{500};
    bool toldTooOften_ = false;
};

// The view without the menu entries that reach the disk or the browser's insides ("Save page",
// "View page source", "Inspect"): what the page offers to open goes to the desktop's browser.
class View : public QWebEngineView {
public:
    using QWebEngineView::QWebEngineView;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        QMenu* menu = createStandardContextMenu();
        for (QWebEnginePage::WebAction a : {QWebEnginePage::SavePage, QWebEnginePage::ViewSource,
                                            QWebEnginePage::InspectElement, QWebEnginePage::DownloadLinkToDisk,
                                            QWebEnginePage::DownloadImageToDisk, QWebEnginePage::DownloadMediaToDisk})
            menu->removeAction(pageAction(a));
        menu->setAttribute(Qt::WA_DeleteOnClose, true);
        menu->popup(event->globalPos());
    }
};

// Whether any page of this program ever had a renderer: the browser ran, as opposed to a browser
// whose helpers never started.
bool browserRan = false;

// The exit code Chromium gives a page's renderer that it could not start (its LAUNCH_RESULT_FAILURE).
constexpr int kLaunchFailed = 1002;

// The browser's zygotes: the processes it starts as it starts, which fork every page's renderer, the
// program's children (`children`) and theirs (`all`). Known once the first engine is made.
struct Zygotes {
    bool known = false;
    std::vector<pid_t> children;
    std::vector<pid_t> all;
};
Zygotes zygotes;

// Chromium waits for every process of the browser but its zygotes: one that was killed, or a helper
// program that ended at once, would stay a zombie for as long as the program runs. Once the browser
// has stopped for good, they are taken; no other child of the program is touched.
void reapZygotes() {
    for (const pid_t pid : zygotes.children) ::waitpid(pid, nullptr, WNOHANG);
}

// The line the window shows for a page whose process ended.
QString pageStoppedLine(QWebEnginePage::RenderProcessTerminationStatus status) {
    switch (status) {
    case QWebEnginePage::KilledTerminationStatus:
        return QStringLiteral("The page stopped: its process was killed.");
    case QWebEnginePage::CrashedTerminationStatus:
        return QStringLiteral("The page stopped: it crashed, or took more memory than a page may have.");
    default:
        return QStringLiteral("The page stopped: its process ended.");
    }
}

// The line the window shows for a page that took more memory than a page may have, its processes
// ended and what it kept dropped.
const QString kTookTooMuch = QStringLiteral("The page stopped: it took more memory than a page may have.");

class WebPageEngine : public QWidget, public PageEngine {
public:
    WebPageEngine(QWidget* parent, const PageEngineHooks& hooks, const QString& helper)
        : QWidget(parent), hooks_(hooks), helper_(helper) {
        // The browser starts with its first view: the children the program starts meanwhile are its
        // zygotes.
        const std::vector<pid_t> before = zygotes.known ? std::vector<pid_t>{} : childrenOfProgram();
        view_ = new View(this);
        page_ = makePage();
        view_->setPage(page_);
        if (!zygotes.known) {
            for (const pid_t p : childrenOfProgram())
                if (std::find(before.begin(), before.end(), p) == before.end()) zygotes.children.push_back(p);
            zygotes.all = withDescendants(zygotes.children);
            zygotes.known = true;
        }
        memory_ = std::make_unique<PageMemoryWatch>(zygotes.all, [this] {
            QMetaObject::invokeMethod(this, [this] { stopForMemory(); }, Qt::QueuedConnection);
        });
        memory_->newPage();

        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(view_);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    ~WebPageEngine() override {
        memory_.reset();
        // The pages go before their profiles (children of this widget), as Qt WebEngine asks.
        delete view_;
    }

    QWidget* widget() override { return this; }

    void load(const QString& url) override {
        const QUrl u(url, QUrl::StrictMode);
        if (stopped_ || !u.isValid() || !isWebScheme(u)) return;
        // Loaded over the page before, the next page would first ask that one whether it may be left
        // (a page that once had a click answers "stay", for good) and wait for its renderer to answer
        // (a script that never ends never lets it, and the same site's pages share that renderer).
        // A fresh page asks nobody, and the old page's renderer ends with the old page.
        replacePage();
        view_->show();
        page_->load(u);
        page_->running = true;
        watchWhileLive(page_);
    }

    // Room for a page, before the operator sizes the window.
    QSize sizeHint() const override { return {760, 460}; }

private:
    // Off the record: cookies, cache and page storage stay in memory. Each page has a profile of its
    // own, which goes with it: what a page kept (IndexedDB, Blobs, cookies) is held by the browser's
    // process, which is the program itself, and would otherwise stay until the program ends.
    // Chromium's certificate checks (NSS) create one thing of their own all the same, the first time
    // a secure page loads: an empty certificate store, ~/.pki/nssdb, shared with other Chromium
    // browsers of the user. Chromium offers no way around it; no page writes there.
    QWebEngineProfile* makeProfile() {
        auto* profile = new QWebEngineProfile(this);
        profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        profile->setSpellCheckEnabled(false);
        // A page that starts a download saves nothing.
        connect(profile, &QWebEngineProfile::downloadRequested, this,
                [](QWebEngineDownloadRequest* download) { download->cancel(); });
        QWebEngineSettings* s = profile->settings();
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
        s->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
        s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
        s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
        s->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
        // A file dropped on the window would be opened as a page.
        s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
        return profile;
    }

    // A fresh page in the view, the page before and its profile gone.
    void replacePage() {
        memory_->newPage();
        Page* fresh = makePage();
        view_->setPage(fresh);
        browserRan |= page_->renderProcessPid() > 0;
        QWebEngineProfile* kept = page_->profile();
        delete page_;
        delete kept;
        page_ = fresh;
    }

    // The page passed a bound on memory; the watch has ended its processes. It goes, and what it
    // kept with it, and the window says why until the next page loads.
    void stopForMemory() {
        if (stopped_ || !memory_->tripped()) return;
        stopPage(kTookTooMuch);
    }

    // The page's memory is read while it may run: from its load (it may eat before it has loaded)
    // until its renderer ends, and not while it is frozen. Its renderer is found as Chromium's
    // zygotes' child; the one the browser names is taken too, should it run elsewhere.
    void watchWhileLive(Page* page) {
        if (page != page_ || stopped_ || !memory_) return;
        if (page->running && page->lifecycleState() == QWebEnginePage::LifecycleState::Active)
            memory_->watch(static_cast<pid_t>(page->renderProcessPid()));
        else
            memory_->rest();
    }

    // Ends the page shown with all its renderers, and what it kept, and says why under it. Until the
    // next page loads, the view is hidden: its empty page would start a renderer of its own to draw
    // nothing.
    void stopPage(const QString& line) {
        view_->hide();
        replacePage();
        tell(hooks_.pageStopped, line);
    }

    Page* makePage() {
        auto* page = new Page(makeProfile(), view_);
        // A page that asks too often is stopped once its call is over.
        page->asksTooOften = [this, asking = QPointer<Page>(page)](const QString& line) {
            const auto stopIfShown = [this, asking, line] {
                if (asking && asking == page_) stopPage(line);
            };
            QMetaObject::invokeMethod(this, stopIfShown, Qt::QueuedConnection);
        };
        // Links meant for a window of their own (and the menu's "Open link in new window") go to
        // whoever made the engine; no window is made here.
        connect(page, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
            if (hooks_.newWindow) hooks_.newWindow(request.requestedUrl().toString(QUrl::FullyEncoded));
        });
        connect(page, &QWebEnginePage::featurePermissionRequested, page,
                [page](const QUrl& origin, QWebEnginePage::Feature feature) {
                    page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                });
        connect(page, &QWebEnginePage::fileSystemAccessRequested, page,
                [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
        // A site or a proxy that asks for a password gets none, at once: the site's own answer (or the
        // browser's error page) is shown. Left as it comes, the question goes back to the server with
        // no password, some thirty times over, before Chromium gives up.
        connect(page, &QWebEnginePage::authenticationRequired, page,
                [](const QUrl&, QAuthenticator* asked) { *asked = QAuthenticator(); });
        connect(page, &QWebEnginePage::proxyAuthenticationRequired, page,
                [](const QUrl&, QAuthenticator* asked, const QString&) { *asked = QAuthenticator(); });
        connect(page, &QWebEnginePage::lifecycleStateChanged, this, [this, page] { watchWhileLive(page); });
        // The page's renderer is known once its document comes.
        connect(page, &QWebEnginePage::loadProgress, this, [this, page, known = qint64(0)]() mutable {
            if (page->renderProcessPid() == known) return;
            known = page->renderProcessPid();
            watchWhileLive(page);
        });
        connect(page, &QWebEnginePage::renderProcessTerminated, this,
                [this, page](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                    // Whether the browser ever ran: a renderer that ended had started. Its page
                    // reads no pid from then on: a page replaced before that tells it (replacePage).
                    // Qt WebEngine tells of no pid change for a page's first renderer.
                    browserRan |= exitCode != kLaunchFailed;
                    page->running = false;
                    watchWhileLive(page);
                    // A page the watch ended for its memory is told of as such.
                    if (page != page_ || stopped_ || !memory_ || memory_->tripped()) return;
                    if (exitCode == kLaunchFailed)
                        stop();
                    else
                        tell(hooks_.pageStopped, pageStoppedLine(status));
                });
        return page;
    }

    // No renderer could be started for the page: the browser's helpers are gone (Chromium starts
    // its zygote once) or end as soon as they start. Nothing more is loaded.
    void stop() {
        stopped_ = true;
        memory_->rest();
        reapZygotes();
        tell(hooks_.stopped,
             browserRan ? QStringLiteral("the embedded browser stopped (its helper processes ended)")
                        : QStringLiteral("the embedded browser could not start (its helper %1 ended at once)")
                              .arg(helper_));
    }

    // Hooks run after the browser's signal, not inside it: they may take the engine away.
    void tell(const std::function<void(const QString&)>& hook, const QString& text) {
        if (hook) QMetaObject::invokeMethod(this, [hook, text] { hook(text); }, Qt::QueuedConnection);
    }

    PageEngineHooks hooks_;
    QString helper_;  // the program the browser's processes run
    View* view_ = nullptr;
    Page* page_ = nullptr;
    std::unique_ptr<PageMemoryWatch> memory_;
    bool stopped_ = false;
};

// The first of the given files that exists, or an empty text.
QString firstExisting(const QStringList& files) {
    for (const QString& f : files)
        if (QFileInfo(f).isFile()) return f;
    return {};
}

// Qt WebEngine ends the whole program when its resources are missing (or its helper program, which
// the view found), and Chromium does when it finds no sandbox: the browser is started only where none
// of that happens.
QString whyNotStartable() {
    const QByteArray resourcesEnv = qgetenv("QTWEBENGINE_RESOURCES_PATH");
    const QStringList resourceDirs =
        !resourcesEnv.isEmpty() ? QStringList{QString::fromLocal8Bit(resourcesEnv)}
                                : QStringList{QLibraryInfo::path(QLibraryInfo::DataPath) + "/resources",
                                              QCoreApplication::applicationDirPath()};
    QStringList resources;
    for (const QString& d : resourceDirs) resources << d + "/qtwebengine_resources.pak";
    if (firstExisting(resources).isEmpty()) return QStringLiteral("its resources were not found");
    if (qgetenv("QTWEBENGINE_DISABLE_SANDBOX") != "1") {
        // Chromium's sandbox puts its processes in namespaces of their own; some kernels and
        // containers allow none. Tried in a child that does nothing else.
        const pid_t child = ::fork();
        if (child == 0) ::_exit(::unshare(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET) == 0 ? 0 : 1);
        int status = 0;
        pid_t got = -1;
        if (child > 0) do got = ::waitpid(child, &status, 0); while (got < 0 && errno == EINTR);
        if (got != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return QStringLiteral("this system gives it no sandbox");
    }
    return {};
}

// What the module keeps of the browser's start for as long as the program runs: Chromium starts once
// in a process, with the helpers it was given then, and Qt's messages go through quietStart from then
// on, which passes what it does not keep back to the handler that was there before.
struct Startup {
    bool done = false;
    PageHelpers helpers;
    QtMessageHandler passOn = nullptr;
};
Startup startup;

// What Qt WebEngine says as it starts that tells the operator nothing: the sandbox that was switched
// off on purpose, the OpenGL that pages drawn in software do without, and its start-up report. Some
// of it comes only when the first page is drawn, so these stay quiet from the start on.
void quietStart(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (context.category && qstrcmp(context.category, "qt.webenginecontext") == 0) return;
    static const QStringList known = {
        QStringLiteral("Sandboxing disabled by user."),
        QStringLiteral("WebEngineContext used before QtWebEngineCore::initialize() or OpenGL context creation failed."),
        QStringLiteral("No suitable graphics backend found")};
    if (known.contains(message.trimmed())) return;
    if (startup.passOn) startup.passOn(type, context, message);
}

}  // namespace
}  // namespace tarnwick

extern "C" __attribute__((visibility("default"))) tarnwick::PageEngine* tarnwick_make_page_engine(
    QWidget* parent, const tarnwick::PageEngineHooks& hooks, const tarnwick::PageHelpers& helpers, QString* why) {
    using namespace tarnwick;
    if (startup.done) return new WebPageEngine(parent, hooks, startup.helpers.process);
    if (const QString cannot = whyNotStartable(); !cannot.isEmpty()) {
        if (why) *why = cannot;
        return nullptr;
    }
    startup.done = true;
    startup.helpers = helpers;
    // Chromium writes its own log (a page's certificate it refused, a network it could not reach) on
    // the program's stderr, where the operator reads the program's diagnostics: it keeps to fatal
    // errors, unless the operator's flags ask for another level.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--log-level")) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + " --log-level=3");
    // Pages are drawn in software: no OpenGL driver is loaded into the program for them (a driver's
    // fault would take the node's tools along), and a look-up page needs no more.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    startup.passOn = qInstallMessageHandler(quietStart);
    // Every process of the browser starts through our helper, which then runs Qt WebEngine's (and
    // finds it here: it stays set for the processes started later). Qt WebEngine reads its helper's
    // path once, as the browser starts with the first engine; other programs the tool box starts
    // later (the desktop's browser among them) find the variable as it was.
    qputenv("TARNWICK_PAGES_PROCESS", helpers.process.toLocal8Bit());
    // As it starts, Qt WebEngine asks the platform whether OpenGL may run on threads; on an X
    // desktop that question alone has Qt's GLX integration load Mesa's driver into the program (and
    // Mesa open its shader cache in the home folder). Pages need none of it: the platform, asked
    // here for the first time, is told to have no OpenGL, and keeps that answer.
    const ScopedEnv forTheStart{{"QTWEBENGINEPROCESS_PATH", helpers.starter.toLocal8Bit().constData()},
                                {"QT_XCB_GL_INTEGRATION", "none"}};
    return new WebPageEngine(parent, hooks, helpers.process);
}
