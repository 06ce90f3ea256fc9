#pragma once
// The embedded browser behind a page view, as the view sees it. It is built as a module of its own
// (tarnwick-pages.so, on Qt WebEngine), which the view loads the first time a window that shows pages
// is shown: a program that never shows one never maps Chromium, nor starts its processes.

#include <QString>
#include <functional>

class QWidget;

namespace tarnwick {

class PageEngine {
public:
    virtual ~PageEngine() = default;
    // The widget that shows the pages; it belongs to the parent the engine was made in, and takes the
    // engine along when it goes.
    virtual QWidget* widget() = 0;
    // Loads the page in place, shown or hidden, as a page of its own: what the page before it does (a
    // question about being left, a script that never ends) neither holds it nor goes on running. An
    // address that is no web page is not loaded; a page that fails shows the browser's own error page.
    virtual void load(const QString& url) = 0;
};

struct PageEngineHooks {
    // A page asked for a window of its own for this address (a link meant to open elsewhere, a
    // script's window). The engine opens none itself.
    std::function<void(const QString& url)> newWindow;
    // The page shown stopped: its process was killed, crashed, or took more memory than a page may,
    // or the page asked the program for boxes (or wrote console lines) more often than a page may.
    // `line` says so to the operator, until the next page loads.
    std::function<void(const QString& line)> pageStopped;
    // The browser shows no more pages in this program: its helper processes are gone, or end as soon
    // as they start, and Chromium starts them only once. `why` says so as a diagnostic does. Called
    // once at most; the engine loads nothing from then on.
    std::function<void(const QString& why)> stopped;
};

// The programs every process of the browser runs: tarnwick-pages-helper (`starter`), which sets what
// a page must not change and then becomes Qt WebEngine's own helper (`process`). The view finds them
// and takes them only where no other user can have changed them; the module runs what it is given.
struct PageHelpers {
    QString process;
    QString starter;
};

// The module's one entry point, resolved by this name: makes an engine in `parent`, or returns
// nullptr and says in `why` what keeps the browser from starting on this machine. The browser starts
// with the first engine made, with the helpers given then; later ones share it.
using MakePageEngine = PageEngine* (*)(QWidget* parent, const PageEngineHooks& hooks, const PageHelpers& helpers,
                                       QString* why);
inline constexpr const char* kMakePageEngine = "tarnwick_make_page_engine";

}  // namespace tarnwick
