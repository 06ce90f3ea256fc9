// The schedules of the real program across the autumn's summer-time change, on a clock the test steps.

#include <gtest/gtest.h>

#include <ctime>

#include "support/node.h"
#include "support/time_zone.h"

namespace tarnwick::testing {
namespace {

// London, Sunday 25 October 2026: the clocks go back from 02:00 summer time to 01:00 winter time.
// The news, the series and a net are set to 01:00; each acts at 01:00:15 summer time, and not again
// when the clock reads 01:00:15 once more an hour later.
TEST(ClockEndToEnd, TheAutumnsRepeatedHourStartsNoScheduleTwice) {
    if (!SteppedClock::available()) GTEST_SKIP() << "libfaketime is not installed";
    ScopedTimeZone london("Europe/London");
    ASSERT_TRUE(ScopedTimeZone::hasSummerTime()) << "the time-zone data (tzdata) is missing";
    SteppedClock clock("2026-10-25 00:59:58");
    Node node;
    node.writeSettings("brannock.ini", "[SETTINGS]\nTEXT4=C:\\Missing.wav\nSUN3=1\nHOUR3=01\nMINS3=00\nCHECK3=1\n");
    node.writeSettings("seriesplayer.ini", "[SETTINGS]\nSUN=1\nHOUR=01\nMINS=00\nDISCONNECTALL=1\n");
    node.writeSettings("dtmfctrl.ini", "[SETTINGS]\nSUN=1\nHOUR=01\nMINS=00\nNETCALL1=W1AW\n");
    // Nothing is spoken: on this clock a speech on air would never end.
    node.writeSettings("brightcalltts.ini", "[SETTINGS]\nCONDISC=0\n");
    auto env = clock.env();
    env["TZ"] = "Europe/London";
    Process& app = node.start("ok", env);
    ASSERT_TRUE(node.started()) << app.err();
    const std::vector<std::string> actions = {R"("link":"Form1","op":"SendDTMF")",
                                              R"("link":"Form12","op":"DisconnectAllStations")",
                                              R"("link":"Form4","op":"ConnectTo")"};
    auto allActed = [&] {
        for (const std::string& a : actions)
            if (node.lines({a}).empty()) return false;
        return true;
    };
    ASSERT_TRUE(stepUntil(clock, {&node}, allActed, 30)) << clock.now() << "\n" << node.log() << app.err();
    // The news and the series are through once each has shown its box (their files are missing).
    ASSERT_TRUE(eventually([&] {
        const std::string err = app.err(), box = "MSGBOX Error: Please select a file";
        return err.find(box, err.find(box) + 1) != std::string::npos;
    })) << app.err();
    // On through the hour in steps of two and a half minutes, then across the change and the second the
    // actions came in summer time, now in winter time, in steps of ten seconds. (Two steps that one
    // pass of the loop takes as one are still a correction of the clock within five minutes.)
    std::tm moment{};
    moment.tm_year = 126, moment.tm_mon = 9, moment.tm_mday = 25, moment.tm_hour = 1, moment.tm_sec = 15;
    moment.tm_isdst = 1;
    const std::time_t again = std::mktime(&moment) + 3600, change = again - 15;
    while (clock.at() + 300 < change) ASSERT_TRUE(stepOnce(clock, {&node}, std::chrono::seconds(150)));
    while (clock.at() < again + 20) ASSERT_TRUE(stepOnce(clock, {&node}, std::chrono::seconds(10)));
    for (const std::string& a : actions) EXPECT_EQ(node.lines({a}).size(), 1u) << a << "\n" << node.log();
    EXPECT_TRUE(app.running());
}

}  // namespace
}  // namespace tarnwick::testing
