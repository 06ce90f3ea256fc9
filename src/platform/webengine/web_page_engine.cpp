// The embedded browser on Qt WebEngine, built as the module tarnwick-pages.so (see page_engine.h).
// Pages come from the internet and are trusted with nothing: they reach no local file, open no
// window, box or dialog of their own, save nothing to the disk, and see nothing of the program.

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMenu>
#include <QQuickWindow>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWidget>
#include <cerrno>

#include "platform/webengine/page_engine.h"

namespace tarnwick {
namespace {

bool isWebScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

class Page : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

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
    // a person, and pages use them to nag.
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }
    // What a page writes to its console is not the program's diagnostics.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}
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

class WebPageEngine : public QWidget, public PageEngine {
public:
    WebPageEngine(QWidget* parent, const PageEngineHooks& hooks) : QWidget(parent), hooks_(hooks) {
        // Off the record: cookies, cache and page storage stay in memory and go with the program.
        profile_ = new QWebEngineProfile(this);
        profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        profile_->setSpellCheckEnabled(false);
        // A page that starts a download saves nothing.
        connect(profile_, &QWebEngineProfile::downloadRequested, this,
                [](QWebEngineDownloadRequest* download) { download->cancel(); });
        QWebEngineSettings* s = profile_->settings();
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

        view_ = new View(this);
        page_ = new Page(profile_, view_);
        view_->setPage(page_);
        // Links meant for a window of their own (and the menu's "Open link in new window") go to
        // whoever made the engine; no window is made here.
        connect(page_, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
            if (hooks_.newWindow) hooks_.newWindow(request.requestedUrl().toString(QUrl::FullyEncoded));
        });
        connect(page_, &QWebEnginePage::featurePermissionRequested, page_,
                [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                    page_->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                });
        connect(page_, &QWebEnginePage::fileSystemAccessRequested, page_,
                [](QWebEngineFileSystemAccessRequest request) { request.reject(); });

        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(view_);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    ~WebPageEngine() override {
        // The page goes before its profile, as Qt WebEngine asks.
        delete view_;
        delete profile_;
    }

    QWidget* widget() override { return this; }

    void load(const QString& url) override {
        const QUrl u(url, QUrl::StrictMode);
        if (u.isValid() && isWebScheme(u)) page_->load(u);
    }

    // Room for a page, before the operator sizes the window.
    QSize sizeHint() const override { return {760, 460}; }

private:
    PageEngineHooks hooks_;
    QWebEngineProfile* profile_ = nullptr;
    View* view_ = nullptr;
    Page* page_ = nullptr;
};

// The first of the given files that exists, or an empty text.
QString firstExisting(const QStringList& files, bool executable) {
    for (const QString& f : files) {
        const QFileInfo info(f);
        if (info.isFile() && (!executable || info.isExecutable())) return f;
    }
    return {};
}

// Qt WebEngine ends the whole program when its helper program or its resources are missing, and
// Chromium does when it finds no sandbox: the browser is started only where none of that happens.
QString whyNotStartable() {
    const QString app = QCoreApplication::applicationDirPath();
    const QByteArray processEnv = qgetenv("QTWEBENGINEPROCESS_PATH");
    const QStringList processes =
        !processEnv.isEmpty()
            ? QStringList{QString::fromLocal8Bit(processEnv)}
            : QStringList{QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + "/QtWebEngineProcess",
                          app + "/QtWebEngineProcess"};
    if (firstExisting(processes, true).isEmpty()) return QStringLiteral("QtWebEngineProcess was not found");
    const QByteArray resourcesEnv = qgetenv("QTWEBENGINE_RESOURCES_PATH");
    const QStringList resourceDirs =
        !resourcesEnv.isEmpty() ? QStringList{QString::fromLocal8Bit(resourcesEnv)}
                                : QStringList{QLibraryInfo::path(QLibraryInfo::DataPath) + "/resources", app};
    QStringList resources;
    for (const QString& d : resourceDirs) resources << d + "/qtwebengine_resources.pak";
    if (firstExisting(resources, false).isEmpty()) return QStringLiteral("its resources were not found");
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

// What Qt WebEngine says as it starts that tells the operator nothing: the sandbox that was switched
// off on purpose, the OpenGL that pages drawn in software do without, and its start-up report. Some
// of it comes only when the first page is drawn, so these stay quiet from the start on.
QtMessageHandler passOn = nullptr;
void quietStart(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (context.category && qstrcmp(context.category, "qt.webenginecontext") == 0) return;
    static const QStringList known = {
        QStringLiteral("Sandboxing disabled by user."),
        QStringLiteral("WebEngineContext used before QtWebEngineCore::initialize() or OpenGL context creation failed."),
        QStringLiteral("No suitable graphics backend found")};
    if (known.contains(message.trimmed())) return;
    if (passOn) passOn(type, context, message);
}

}  // namespace
}  // namespace tarnwick

extern "C" __attribute__((visibility("default"))) tarnwick::PageEngine* tarnwick_make_page_engine(
    QWidget* parent, const tarnwick::PageEngineHooks& hooks, QString* why) {
    using namespace tarnwick;
    static bool started = false;
    if (started) return new WebPageEngine(parent, hooks);
    if (const QString cannot = whyNotStartable(); !cannot.isEmpty()) {
        if (why) *why = cannot;
        return nullptr;
    }
    started = true;
    // Chromium writes its own log (a page's certificate it refused, a network it could not reach) on
    // the program's stderr, where the operator reads the program's diagnostics: it keeps to fatal
    // errors, unless the operator's flags ask for another level.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--log-level")) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + " --log-level=3");
    // Pages are drawn in software: no OpenGL driver is loaded into the program for them (a driver's
    // fault would take the node's tools along), and a look-up page needs no more.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    passOn = qInstallMessageHandler(quietStart);
    return new WebPageEngine(parent, hooks);
}
