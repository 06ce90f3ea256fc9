#pragma once
// A page view's widget: the embedded browser, started the first time its window is shown, which loads
// every page opened from then on in place, shown or hidden. Where the browser cannot run, the page's
// address stands in its place with one line saying why, and the window's model is told that pages are
// not shown (it then opens them in the desktop's browser).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "ui/control_widgets.h"

namespace tarnwick {

struct CheckedFile;  // platform/webengine/file_rights.h
struct PageHelpers;  // platform/webengine/page_engine.h

ControlWidget makePageView(PageView& pv, QWidget* parent, const ControlHooks& hooks);

// Chromium refuses to run as root with its sandbox, and a root process showing pages from the
// internet without one is not what an operator expects: as root, pages are shown only when the
// sandbox was switched off on purpose (QTWEBENGINE_DISABLE_SANDBOX=1). The line the window shows
// instead, or an empty text when pages may be shown.
QString rootRefusal(bool root, const QByteArray& disableSandbox);

// Loads the browser's module checked and held by checkedFile() (file_rights.h): exactly that file,
// whatever has taken its name since; never unloaded. nullptr, and the loader's words in `why`, when
// it cannot be loaded.
void* loadHeld(const CheckedFile& module, QString* why);

// The programs the browser's processes run, each taken as checkedFile() takes a file: Qt WebEngine's
// helper, the first of `processPlaces` that is a program (the places Qt WebEngine would take it from),
// and tarnwick-pages-helper in `moduleFolder`, which starts it. Empty when both are found and taken;
// else why not.
QString pageHelpers(const QStringList& processPlaces, const QString& moduleFolder, PageHelpers* found);

}  // namespace tarnwick
