#include "ui/page_view.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QLibraryInfo>
#include <QOpenGLContext>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/webengine/file_rights.h"
#include "platform/webengine/page_engine.h"
#include "runtime/runtime.h"

// Qt's global share context, exported by QtGui for Qt's own modules. Qt WebEngine insists on one.
void qt_gl_set_global_share_context(QOpenGLContext* context);
QOpenGLContext* qt_gl_global_share_context();

namespace tarnwick {

QString rootRefusal(bool root, const QByteArray& disableSandbox) {
    if (!root || disableSandbox == "1") return {};
    return QStringLiteral("Pages are not shown here while the program runs as root: the embedded browser would run "
                          "without its sandbox.");
}

namespace {

const QString kNotBuilt = QStringLiteral("this build has no embedded browser");

}  // namespace

void* loadHeld(const CheckedFile& module, QString* why) {
    void* library = ::dlopen(QFile::encodeName(module.held.name()).constData(), RTLD_NOW | RTLD_LOCAL);
    // The loader names the file as it opened it; the operator knows it by its path.
    if (!library) *why = QString::fromLocal8Bit(::dlerror()).replace(module.held.name(), module.path);
    return library;
}

QString pageHelpers(const QStringList& processPlaces, const QString& moduleFolder, PageHelpers* found) {
    const auto program = [](const QString& name) { return QFileInfo(name).isFile() && QFileInfo(name).isExecutable(); };
    QString process;
    for (const QString& place : processPlaces)
        if (program(place)) {
            process = place;
            break;
        }
    if (process.isEmpty()) return QStringLiteral("QtWebEngineProcess was not found");
    const QString starter = moduleFolder + QStringLiteral("/tarnwick-pages-helper");
    // Chromium and our helper run them by the names they were found by, as the operator knows them:
    // the folders of those names and of the files they lead to are checked.
    for (const QString& name : {process, starter})
        if (const QString why = checkedFile(name, false).why; !why.isEmpty()) return why;
    if (!program(starter)) return QStringLiteral("%1 is not a program").arg(starter);
    found->process = process;
    found->starter = starter;
    return {};
}

namespace {

// The browser's module, loaded once, the first time a page view is shown, with the programs its
// processes run; a failure is not tried again.
struct EngineModule {
    MakePageEngine make = nullptr;
    PageHelpers helpers;
    QString why;    // what kept it from loading, as the window says it
    QString error;  // the same for the operator's diagnostics, where there is a fault to mend
};

const EngineModule& engineModule() {
    static const EngineModule module = [] {
        EngineModule m;
#ifndef TARNWICK_PAGES_MODULE
        m.why = kNotBuilt;
#else
        // Only beside the program: a path built into it may not exist where the program runs, and
        // whoever makes it there would have the program run their code.
        const QString app = QCoreApplication::applicationDirPath();
        const CheckedFile place = checkedFile(app + QStringLiteral("/" TARNWICK_PAGES_MODULE), true);
        if (!place.why.isEmpty()) {
            m.why = QStringLiteral("the embedded browser is missing");
            m.error = QStringLiteral("the embedded browser could not be loaded (%1)").arg(place.why);
            return m;
        }
        // Where Qt WebEngine takes its helper from: the variable alone where it is set.
        const QString processEnv = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
        const QStringList processPlaces =
            !processEnv.isEmpty()
                ? QStringList{processEnv}
                : QStringList{QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + "/QtWebEngineProcess",
                              app + "/QtWebEngineProcess"};
        // Checked before the module is loaded: a browser that cannot start maps nothing of Chromium.
        if (const QString why = pageHelpers(processPlaces, QFileInfo(place.path).path(), &m.helpers);
            !why.isEmpty()) {
            m.why = m.error = QStringLiteral("the embedded browser could not start (%1)").arg(why);
            return m;
        }
        // A program normally sets up this context before its QApplication, at a cost of a GL driver
        // loaded at every start (some 60 MB). Pages are drawn in software and nothing draws with it:
        // an uncreated context is all Qt WebEngine needs, and it must be there before the library loads.
        if (!qt_gl_global_share_context()) qt_gl_set_global_share_context(new QOpenGLContext);
        QString cannot;  // with the path and the loader's words
        if (void* library = loadHeld(place, &cannot)) {
            m.make = reinterpret_cast<MakePageEngine>(::dlsym(library, kMakePageEngine));
            if (!m.make) cannot = QStringLiteral("%1 has no %2").arg(place.path, QLatin1String(kMakePageEngine));
        }
        if (!m.make) {
            m.why = QStringLiteral("the embedded browser is missing");
            m.error = QStringLiteral("the embedded browser could not be loaded (%1)").arg(cannot);
        }
#endif
        return m;
    }();
    return module;
}

// The window's line where there is no browser, or it stopped for good.
QString notShown(const QString& cannot) { return QStringLiteral("Pages are not shown here: %1.").arg(cannot); }

// The browser for this view, or nullptr with the line that says why there is none.
PageEngine* startEngine(const std::string& name, QWidget* parent, const PageEngineHooks& hooks, QString* why) {
    *why = rootRefusal(::geteuid() == 0, qgetenv("QTWEBENGINE_DISABLE_SANDBOX"));
    if (!why->isEmpty()) return nullptr;
    const EngineModule& module = engineModule();
    QString cannot, error;
    if (!module.make) {
        cannot = module.why;
        error = module.error;
    } else if (PageEngine* engine = module.make(parent, hooks, module.helpers, &cannot)) {
        return engine;
    } else {
        cannot = error = QStringLiteral("the embedded browser could not start (%1)").arg(cannot);
    }
    *why = notShown(cannot);
    // A browser that is there but does not work is a fault the operator may want to mend.
    if (!error.isEmpty()) diagError(name, error.toStdString());
    return nullptr;
}

// The page's address where the page itself is not shown.
QLabel* addressLabel(QWidget* parent) {
    QLabel* address = plainLabel({}, parent);
    address->setObjectName(QStringLiteral("address"));
    address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return address;
}

// The line that says why pages are not shown, or that the page stopped.
QLabel* reasonLabel(const QString& why, QWidget* parent) {
    QLabel* reason = plainLabel(why, parent);
    reason->setObjectName(QStringLiteral("reason"));
    // A remark about the page, not the page: set apart in italics.
    QFont italic = reason->font();
    italic.setItalic(true);
    reason->setFont(italic);
    // The window keeps the width its buttons give it; a narrow one breaks the sentence.
    reason->setWordWrap(true);
    return reason;
}

// Where there is no browser, or it stopped for good: the page's address, and why the page is not shown.
ControlWidget makeAddressView(PageView& pv, QWidget* parent, const QString& why) {
    auto* w = new QWidget(parent);
    auto* box = new QVBoxLayout(w);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(2);
    QLabel* address = addressLabel(w);
    box->addWidget(address);
    box->addWidget(reasonLabel(why, w));
    w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ControlWidget made;
    made.widget = w;
    made.refreshValue = [address, &pv] {
        if (address->text() != qs(pv.address())) address->setText(qs(pv.address()));
    };
    return made;
}

// The browser's pane: the page, and under it, when the page stopped, a line that says so. A browser
// that stops for good gives way to the address view, and the window's model is told that pages are
// not shown (its buttons open them in the desktop's browser from then on).
struct BrowserPane {
    QWidget* box = nullptr;
    QVBoxLayout* layout = nullptr;
    PageEngine* engine = nullptr;
    QLabel* reason = nullptr;
    std::function<void()> refreshAddress;  // the address view's, once the browser gave way to it

    void say(const QString& line) {
        if (!reason) {
            reason = reasonLabel(line, box);
            layout->addWidget(reason);
        }
        reason->setText(line);
        reason->show();
    }
    void giveWay(PageView& pv, const QString& why) {
        engine->widget()->hide();
        // The engine goes once its own signal, which brought the news, is over.
        engine->widget()->deleteLater();
        engine = nullptr;
        // The address view's own line says why from now on, in place of one about a page that stopped.
        delete reason;
        reason = nullptr;
        const ControlWidget view = makeAddressView(pv, box, notShown(why));
        layout->insertWidget(0, view.widget);
        view.widget->show();  // now, not when the loop next turns
        refreshAddress = view.refreshValue;
        refreshAddress();
        // At the top of the room the page had.
        layout->addStretch(1);
    }
};

}  // namespace

ControlWidget makePageView(PageView& pv, QWidget* parent, const ControlHooks& hooks) {
    auto pane = std::make_shared<BrowserPane>();
    pane->box = new QWidget(parent);
    PageEngineHooks engineHooks;
    engineHooks.newWindow = [&pv, input = hooks.input](const QString& url) {
        input([&] { pv.requestWindow(url.toStdString()); });
    };
    // The hooks belong to the engine, which goes before the pane.
    BrowserPane* p = pane.get();
    engineHooks.pageStopped = [p](const QString& line) { p->say(line); };
    engineHooks.stopped = [p, &pv](const QString& why) {
        diagError(pv.name(), why.toStdString());
        p->giveWay(pv, why);
        guarded(pv, [&] { pv.setShowsPages(false); });
    };
    QString why;
    PageEngine* engine = startEngine(pv.name(), pane->box, engineHooks, &why);
    if (!engine) {
        delete pane->box;
        return makeAddressView(pv, parent, why);
    }
    pane->engine = engine;
    pane->layout = new QVBoxLayout(pane->box);
    pane->layout->setContentsMargins(0, 0, 0, 0);
    pane->layout->setSpacing(2);
    pane->layout->addWidget(engine->widget(), 1);
    pane->box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    guarded(pv, [&] { pv.setShowsPages(true); });
    ControlWidget made;
    made.widget = pane->box;
    // The first refresh, on the window's first show, loads the page opened last; each later opening
    // loads at once, shown or hidden, and takes away the line about the page before.
    made.refreshValue = [pane, &pv, loaded = std::make_shared<unsigned long>(0)] {
        if (pane->refreshAddress) pane->refreshAddress();
        if (!pane->engine || *loaded == pv.navigations()) return;
        *loaded = pv.navigations();
        if (pane->reason) pane->reason->hide();
        if (!pv.address().empty()) pane->engine->load(qs(pv.address()));
    };
    return made;
}

}  // namespace tarnwick
