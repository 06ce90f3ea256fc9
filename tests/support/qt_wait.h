#pragma once
// Running this thread's Qt loop until something has happened.

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <functional>

namespace tarnwick::testing {

// Runs the loop until `done` holds or `most` has passed, and says whether it holds. The loop sleeps
// between events and looks at `done` again at least every 20 ms, for what another thread or process
// changes. (processEvents with a time limit never sleeps: it drops WaitForMoreEvents, and a wait built
// on it keeps a core busy.)
inline bool runLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds most) {
    const auto end = std::chrono::steady_clock::now() + most;
    QTimer lookAgain;
    lookAgain.start(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the loop for `span`, sleeping between events.
inline void runLoopFor(std::chrono::milliseconds span) {
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace tarnwick::testing
