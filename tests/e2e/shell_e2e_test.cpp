#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "shell/launcher.h"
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
    // Headless, Qt's offscreen platform would say that it cannot pass on size hints: stderr is the
    // program's own.
    EXPECT_EQ(app.err().find("propagateSizeHints"), std::string::npos) << app.err();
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

// The documentation the build put beside the program, as the program names it.
std::string helpPage() {
    return DocumentationUrl(std::filesystem::canonical(TARNWICK_BIN).parent_path().string());
}

// The refusal names the documentation the build put beside the program and has the desktop's opener
// (a stand-in here, first on PATH) open that file.
TEST(ShellEndToEnd, NodeNotInSysopModeIsRefusedWithTheDocumentation) {
    TempDir bin;
    bin.write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n");
    std::filesystem::permissions(bin.file("xdg-open"), std::filesystem::perms::owner_all);
    Node node("N0CALL");
    const char* path = ::getenv("PATH");
    Process& app = node.start("ok", {{"PATH", bin.path() + ":" + (path ? path : "/usr/bin:/bin")}});
    EXPECT_NE(app.wait(), 0);
    std::string err = app.err();
    EXPECT_NE(err.find("MSGBOX Tarnwick: " + std::string(20, ' ') +
                       "Tarnwick ONLY Runs in Sysop Mode\\r\\n\\r\\n Visit the Website for more information.  " +
                       helpPage()),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("OPEN " + helpPage() + "\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("Not Found"), std::string::npos) << "the page is there: " << err;
    ASSERT_TRUE(eventually([&] { return bin.exists("xdg-open.args"); }));
    EXPECT_EQ(bin.read("xdg-open.args"),
              (std::filesystem::canonical(TARNWICK_BIN).parent_path() / "README.html").string() + "\n");
    EXPECT_EQ(node.log().find("Form1\""), std::string::npos);  // no tool was loaded
}

TEST(ShellEndToEnd, ACallsignTheHostRefusesIsSaidAndEndsTheProgram) {
    Node node;
    ASSERT_EQ(node.hostCommand({"set", "fail", "GetCallsign"}), 0);
    Process& app = node.start();
    EXPECT_EQ(app.wait(), 1) << app.err();
    const std::string err = app.err();
    EXPECT_NE(err.find("MSGBOX Tarnwick: The node's callsign could not be read: the host refused GetCallsign\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("Sysop Mode"), std::string::npos) << err;
    EXPECT_EQ(err.find("OPEN "), std::string::npos) << err;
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
