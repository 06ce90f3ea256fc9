#include "ui/test_app.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <fstream>
#include <string>

QApplication& testApp() {
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "tarnwick_ui_tests";
        static char* argv[] = {name, nullptr};
        // Never destroyed: Qt's own statics go away at exit in an order a live application does not survive.
        return new QApplication(argc, argv);
    }();
    return *app;
}

namespace {

// Whether the station-info window's browser (Qt WebEngine) was started in this process.
bool browserStarted() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("libQt6WebEngineCore") != std::string::npos) return true;
    return false;
}

// Qt WebEngine's threads run until the process ends, and the static destructors of an ordinary exit
// take memory from under them (the program itself always ends without them). A test program that
// started the browser ends the same way, once every result is written.
class EndWithoutStaticTeardown : public ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
        if (!browserStarted()) return;
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(unit.Passed() ? 0 : 1);
    }
};

const bool endListenerAdded = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new EndWithoutStaticTeardown);
    return true;
}();

}  // namespace
