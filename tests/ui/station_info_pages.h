#pragma once
// The station-info window's embedded browser in a test program, on Qt's offscreen platform: the
// conference controller's arrivals drive it as on a node, and every page is answered by a local proxy
// (page_proxy.py), so nothing leaves the machine.

// The tools first: Qt's keywords would clash with names in them.
#include "conference/conference_fixture.h"
#include "support/page_proxy.h"
#include "support/qt_wait.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/form_view.h"
#include "ui/test_app.h"
#include "ui/view_manager.h"

namespace tarnwick::test {

using testing::PageProxy;
using testing::ScopedEnv;

// One proxy for the test program: the browser reads its flags once, when it first starts. It stops,
// and its folder goes, as the program ends: a program that started the browser ends without its
// static destructors.
inline PageProxy& proxy() {
    struct StopAtEnd : ::testing::EmptyTestEventListener {
        explicit StopAtEnd(PageProxy* proxy) : proxy(proxy) {}
        void OnTestProgramEnd(const ::testing::UnitTest&) override { delete proxy; }
        PageProxy* proxy;
    };
    static PageProxy* p = [] {
        auto* made = new PageProxy;
        ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", made->chromiumFlags().c_str(), 1);
        // Told of the end before the listener that ends the program: the last added hear it first.
        ::testing::UnitTest::GetInstance()->listeners().Append(new StopAtEnd(made));
        return made;
    }();
    return *p;
}

// Runs the Qt loop until `done` holds; the bound is for what never comes, a busy machine only makes the
// wait longer. The loop sleeps between events: what the program costs meanwhile is its own.
inline bool until(const std::function<bool()>& done, std::chrono::seconds most = std::chrono::seconds(90)) {
    return tarnwick::testing::runLoopUntil(done, most);
}

// ---- The window around the page: where its controls are placed ----

// Waits until the window has kept where its layout first put everything (once its first show is laid
// out): from then on it scales its controls with its size.
inline bool laidOut(FormView& view) {
    auto* area = view.findChild<QScrollArea*>();
    return area && until([&] { return area->widget()->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored; });
}

// The widgets the window's declared layout placed: its controls and frames, and what a control holds
// of its own (the page view's address and its line).
inline std::vector<QWidget*> placedWidgets(FormView& view, const Window& window) {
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

// A placed widget's name in a message.
inline std::string placedName(QWidget* w) {
    auto* box = qobject_cast<QGroupBox*>(w);
    return (box ? "frame \"" + box->title() + "\"" : w->objectName()).toStdString();
}

// Where each shown placed widget stands in the window.
inline std::map<QWidget*, QRect> placesOf(FormView& view, const Window& window) {
    std::map<QWidget*, QRect> places;
    for (QWidget* w : placedWidgets(view, window))
        if (w->isVisible()) places[w] = QRect(w->mapTo(&view, QPoint(0, 0)), w->size());
    return places;
}

// Every shown control has at least the room it asks for at the least, lies within what holds it, and
// lies over no other.
inline void expectEveryControlWhole(FormView& view, const Window& window) {
    QApplication::processEvents();
    const std::string at = std::to_string(view.width()) + "x" + std::to_string(view.height());
    std::vector<QWidget*> shown;
    for (QWidget* w : placedWidgets(view, window))
        if (w->isVisible()) shown.push_back(w);
    ASSERT_GE(shown.size(), 12u) << at;
    auto name = placedName;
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

class StationInfoPages : public ConferenceTest {
protected:
    StationInfoPages() {
        testApp();
        proxy();
    }
    void SetUp() override {
#ifndef TARNWICK_HAS_PAGES
        GTEST_SKIP() << "this build has no embedded browser";
#endif
        ASSERT_TRUE(proxy().up()) << proxy().err();
    }

    QWidget* pageWidget() {
        FormView* view = views.viewFor(form9);
        return view ? view->widgetFor(form9.WebBrowser1) : nullptr;
    }
    // The first object of Qt WebEngine's class `name` inside the page widget (the view, its page, its
    // profile), found by its class: the test program does not link Qt WebEngine.
    template <class T = QObject>
    T* engineObject(const char* name) {
        QWidget* page = pageWidget();
        if (!page) return nullptr;
        for (T* o : page->findChildren<T*>())
            if (o->inherits(name)) return o;
        return nullptr;
    }
    // The browser's own view, and the page it shows.
    QWidget* browser() { return engineObject<QWidget>("QWebEngineView"); }
    QObject* shownPage() {
        if (browser())
            for (QObject* o : browser()->children())
                if (o->inherits("QWebEnginePage")) return o;
        return nullptr;
    }
    // The shown page's lifecycle state, as Qt WebEngine numbers it.
    enum Lifecycle { kActive, kFrozen, kDiscarded, kNoPage };
    Lifecycle lifecycle() {
        QObject* page = shownPage();
        return page ? static_cast<Lifecycle>(page->property("lifecycleState").toInt()) : kNoPage;
    }
    // The address the browser shows, and its page's title once loaded (the proxy titles each page
    // with its path).
    std::string shownUrl() { return browser() ? browser()->property("url").toUrl().toString().toStdString() : ""; }
    std::string shownTitle() { return browser() ? browser()->property("title").toString().toStdString() : ""; }
    bool fetched(const std::string& url, int times = 1) {
        return until([&] { return proxy().count(url) >= times; });
    }
    // Clicks the middle of the page shown (the test pages with a link are all link), then waits until
    // `done` holds. A page takes no input before its first frame is on the screen: the test pages take
    // their titles once drawn, so the caller waits for the title first. The widget that takes the
    // page's input is looked up for the click: a page from another site may come with one of its own.
    bool clickPage(const std::function<bool()>& done) {
        QWidget* target = browser()->focusProxy() ? browser()->focusProxy() : browser();
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent click(type, at, target->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &click);
        }
        return until(done);
    }

    ScopedEnv sandboxOff{"QTWEBENGINE_DISABLE_SANDBOX", "1"};
    ViewManager views{{&form9}};
};

}  // namespace tarnwick::test
