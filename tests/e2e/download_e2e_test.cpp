// The downloader end to end: the real tarnwick against the real tarnwick-host, fetching from local
// HTTP and FTP servers on its schedules.

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/node.h"
#include "support/wav.h"
#include "transfers/local_servers.h"

namespace tarnwick::testing {
namespace {

// Seconds since 1970 of each logged request for `path`.
std::vector<double> requestTimes(const LocalServer& http, const std::string& path) {
    std::vector<double> out;
    std::istringstream in(http.log());
    for (std::string line; std::getline(in, line);)
        if (line.find(" GET " + path + " ") != std::string::npos) out.push_back(std::stod(line));
    return out;
}

struct DownloadNode : Node {
    DownloadNode() {
        std::filesystem::create_directories(dir().file("root/pub"));
        dir().write("root/pub/News1.mp3", std::string(150000, 'n') + "end");
    }
    std::string news(const std::string& name) { return Process::slurp(drivePath("c", name)); }
};

// The program's time of day stands at Monday 08:04:59 until the test steps it to 08:05:00; its timers
// keep the real time, as do the host and the server.
TEST(DownloadEndToEnd, WeeklyUrlSlotFetchesAtSecondZeroOnceAndA404KeepsTheOldFile) {
    if (!SteppedClock::available()) GTEST_SKIP() << "libfaketime is not installed";
    SteppedClock clock("2026-12-14 08:04:59", SteppedClock::Kind::TimeOfDayOnly);  // a Monday
    DownloadNode node;
    LocalServer http("http", node.dir().file("root"));
    ASSERT_TRUE(http.up()) << http.err();
    const std::string base = "http://127.0.0.1:" + std::to_string(http.port());
    node.writeSettings("brannockd.ini", "[SETTINGS]\nMON=1\nHOUR=08\nMINS=05\nCHECK1=1\nCHECK2=1\nTXTURL11=" + base +
                                            "/pub/News1.mp3\nTXTURL22=" + base + "/status/404\nBEACONPERIOD4=600\n");
    std::ofstream(node.drivePath("c", "News2.mp3")) << "old news";
    Process& app = node.start("ok", clock.env());
    ASSERT_TRUE(node.started()) << app.err();
    ASSERT_TRUE(node.secondsPassed(node.lastLine(), 2)) << node.log();
    EXPECT_TRUE(http.log().empty()) << "a second early\n" << http.log();
    clock.step();
    ASSERT_TRUE(eventually([&] { return node.news("News1.mp3").size() == 150003; }, std::chrono::seconds(30)))
        << app.err() << http.log();
    EXPECT_TRUE(eventually([&] {
        return app.err().find("ERROR Form13 download " + base + "/status/404: HTTP status 404") != std::string::npos;
    })) << app.err();
    // Once: not again in the seconds after.
    clock.step();
    clock.step();
    ASSERT_TRUE(node.secondsPassed(node.lastLine(), 2)) << node.log();
    EXPECT_EQ(requestTimes(http, "/pub/News1.mp3").size(), 1u) << http.log();
    EXPECT_EQ(requestTimes(http, "/status/404").size(), 1u) << http.log();
    EXPECT_EQ(node.news("News2.mp3"), "old news");
    EXPECT_EQ(node.news("News1.mp3"), std::string(150000, 'n') + "end");
}

TEST(DownloadEndToEnd, FtpSlotFetchesFromPortTwentyOne) {
    if (::geteuid() != 0) GTEST_SKIP() << "port 21 needs root";
    if (!hasPyftpdlib()) GTEST_SKIP() << "python3-pyftpdlib is not installed";
    DownloadNode node;
    LocalServer ftpd("ftp", node.dir().file("root"), 21);
    if (!ftpd.up()) GTEST_SKIP() << "port 21 is taken: " << ftpd.err();
    // The FTP countdown's first action comes ten ticks of the downloader's clock after the window loads,
    // on a clock stepped two seconds at a time (a tick each); only an address that begins with "ftp"
    // makes an FTP slot. The transfer then takes what it takes on this machine: the clock goes on with
    // the real time until the file is there.
    if (!SteppedClock::available()) GTEST_SKIP() << "libfaketime is not installed";
    SteppedClock clock("2026-12-14 10:00:00");
    node.writeSettings("brannockd.ini",
                       "[SETTINGS]\nCHECK55=1\nBEACONPERIOD44=15\nCHECK11=1\nREMOTEADDRESS1=ftp://127.0.0.1\n"
                       "REMOTEFILENAME1=/pub/News1.mp3\nMYFILE1=C:\\News3.mp3\n");
    Process& app = node.start("ok", clock.env());
    ASSERT_TRUE(node.started()) << app.err();
    ASSERT_TRUE(stepUntil(clock, {&node}, [&] { return node.ticks() >= 9; }, 20, std::chrono::seconds(2)));
    EXPECT_EQ(ftpd.log().find("USER"), std::string::npos) << "before the tenth tick\n" << ftpd.log();
    ASSERT_TRUE(stepUntil(clock, {&node}, [&] { return node.ticks() >= 10; }, 2, std::chrono::seconds(2)));
    ASSERT_TRUE(stepWithTheRealTime(clock, {&node}, [&] { return node.news("News3.mp3").size() == 150003; },
                                    std::chrono::seconds(120), std::chrono::seconds(2)))
        << app.err() << ftpd.log();
    const std::string log = ftpd.log();
    EXPECT_NE(log.find("USER anonymous"), std::string::npos) << log;
    EXPECT_NE(log.find("PASS zq_fernhold"), std::string::npos) << log;
    EXPECT_NE(log.find("RETR /pub/News1.mp3"), std::string::npos) << log;
    EXPECT_EQ(log.find("PASV"), std::string::npos) << log;
}

// The URL countdown runs out a minute after the window's load and every minute after, each time a
// fetch. The downloader's one-second clock ticks just after each second turns, so the clock steps two
// seconds at a time: one tick each. (That the countdown stands still while the news is on air is
// shown on virtual time, by the news player's tests and the downloader's.)
TEST(DownloadEndToEnd, UrlCountdownFetchesEveryMinute) {
    if (!SteppedClock::available()) GTEST_SKIP() << "libfaketime is not installed";
    SteppedClock clock("2026-12-14 10:00:00");
    DownloadNode node;
    LocalServer http("http", node.dir().file("root"));
    ASSERT_TRUE(http.up()) << http.err();
    const std::string base = "http://127.0.0.1:" + std::to_string(http.port());
    node.writeSettings("brannockd.ini", "[SETTINGS]\nCHECK5=1\nBEACONPERIOD4=1\nCHECK1=1\nTXTURL11=" + base +
                                            "/pub/News1.mp3\n");
    Process& app = node.start("ok", clock.env());
    ASSERT_TRUE(node.started()) << app.err();
    // The server counts the fetches, and on a busy machine it may be slow to log one. At the tick before
    // each minute ends, that minute's fetch is not there yet; once the minute's tick has passed (a
    // fetch may be made a tick or two late), it is waited for with the clock standing still.
    const auto fetches = [&] { return requestTimes(http, "/pub/News1.mp3").size(); };
    const auto stepTo = [&](long long tick) {
        return stepUntil(clock, {&node}, [&] { return node.ticks() >= tick; }, 200, std::chrono::seconds(2));
    };
    ASSERT_TRUE(stepTo(59));
    EXPECT_EQ(fetches(), 0u) << "before the first minute\n" << http.log();
    ASSERT_TRUE(stepTo(62));
    ASSERT_TRUE(eventually([&] { return fetches() >= 1; })) << http.log() << app.err();
    ASSERT_TRUE(stepTo(119));
    EXPECT_EQ(fetches(), 1u) << "before the second minute\n" << http.log();
    ASSERT_TRUE(stepTo(122));
    ASSERT_TRUE(eventually([&] { return fetches() >= 2; })) << http.log() << app.err();
    EXPECT_EQ(fetches(), 2u) << http.log();
    EXPECT_TRUE(eventually([&] { return node.news("News1.mp3") == std::string(150000, 'n') + "end"; }));
}

}  // namespace
}  // namespace tarnwick::testing
