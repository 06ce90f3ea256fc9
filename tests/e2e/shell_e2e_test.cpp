#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "support/node.h"

namespace tarnwick::testing {
namespace {

// The processor time a process has used so far, in seconds: all its threads, not its children.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the program's name, which stands in parentheses and may hold blanks: the state
    // is the third field, user and system time the 14th and 15th.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

size_t count(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

TEST(ShellEndToEnd, StartsQuicklyAnswersVersionAndEndsOnClosing) {
    Node node;
    Process& app = node.start();
    ASSERT_TRUE(node.started()) << app.err();
    // Start-up costs the program about a third of a second of processor time here. Counted in
    // processor time rather than on the clock, so that neither a busy machine nor a cold one (its
    // libraries still on the disk) stretches it: a bound for gross faults only, such as work done over
    // and over while the tools load.
    EXPECT_LT(cpuSeconds(app.pid()), 3.0);

    ASSERT_EQ(node.hostCommand({"chat", "what /VER/ is it"}), 0);
    ASSERT_EQ(node.hostCommand({"chat", "what /ver/ is it"}), 0);
    ASSERT_TRUE(eventually([&] { return node.log().find("Tarnwick  v7.2.1") != std::string::npos; }));
    EXPECT_EQ(count(node.log(), R"("link":"Form5","op":"SendChatText","args":["Tarnwick  v7.2.1"])"), 1u);

    ASSERT_EQ(node.hostCommand({"closing"}), 0);
    EXPECT_EQ(app.wait(), 0) << app.err();
    std::string log = node.log();
    size_t closing = log.find(R"("event":"Closing")");
    ASSERT_NE(closing, std::string::npos);
    EXPECT_NE(log.find(R"("link":"Form5","op":"SetPTT","args":[false])", closing), std::string::npos);
    EXPECT_NE(node.settings("tarnwick.ini").find("CHECK1=0"), std::string::npos);
}

TEST(ShellEndToEnd, SecondCopyOnTheSameSettingsFolderIsRefused) {
    Node node;
    Process& first = node.start();
    ASSERT_TRUE(node.started());
    Process& second = node.start();
    EXPECT_NE(second.wait(), 0);
    EXPECT_NE(second.err().find("MSGBOX Tarnwick: Program is already running."), std::string::npos) << second.err();
    EXPECT_TRUE(first.running());
}

TEST(ShellEndToEnd, NodeNotInSysopModeIsRefusedWithTheWebSite) {
    Node node("N0CALL");
    Process& app = node.start();
    EXPECT_NE(app.wait(), 0);
    std::string err = app.err();
    EXPECT_NE(err.find("MSGBOX Tarnwick: " + std::string(20, ' ') +
                       "Tarnwick ONLY Runs in Sysop Mode\\r\\n\\r\\n Visit the Website for more information.  "
                       "https://tarnwick.example.org/"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("OPEN https://tarnwick.example.org/"), std::string::npos);
    EXPECT_EQ(node.log().find("Form1\""), std::string::npos);  // no tool was loaded
}

TEST(ShellEndToEnd, NoHostMeansEchoLinkIsNotRunning) {
    TempDir dir;
    Process app({TARNWICK_BIN},
                {{"TARNWICK_HOST", dir.file("none.sock")},
                 {"TARNWICK_CONFIG_DIR", dir.file("cfg")},
                 {"QT_QPA_PLATFORM", "offscreen"},
                 {"TARNWICK_ANSWER", "ok"}},
                dir.file("err"));
    EXPECT_NE(app.wait(), 0);
    EXPECT_NE(app.err().find("MSGBOX Tarnwick: EchoLink is not running."), std::string::npos) << app.err();
}

}  // namespace
}  // namespace tarnwick::testing
