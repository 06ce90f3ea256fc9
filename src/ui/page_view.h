#pragma once
// A page view's widget: the embedded browser, started the first time its window is shown, which loads
// every page opened from then on in place, shown or hidden. Where the browser cannot run, the page's
// address stands in its place with one line saying why, and the window's model is told that pages are
// not shown (it then opens them in the desktop's browser).

#include <QByteArray>
#include <QString>

#include "ui/control_widgets.h"

namespace tarnwick {

ControlWidget makePageView(PageView& pv, QWidget* parent, const ControlHooks& hooks);

// Chromium refuses to run as root with its sandbox, and a root process showing pages from the
// internet without one is not what an operator expects: as root, pages are shown only when the
// sandbox was switched off on purpose (QTWEBENGINE_DISABLE_SANDBOX=1). The line the window shows
// instead, or an empty text when pages may be shown.
QString rootRefusal(bool root, const QByteArray& disableSandbox);

// The browser's module is the file `name` beside the program (in `programDir`), and only where no
// other user can have put it there or changed it: the file, where a link by that name leads, and the
// folders of both belong to the program's user or root, and no one else may write to them (a group
// that is the user's alone counts as the user). Its path to load, else an empty path and why not.
struct ModulePlace {
    QString path;
    QString why;
};
ModulePlace pagesModuleBeside(const QString& programDir, const QString& name);

}  // namespace tarnwick
