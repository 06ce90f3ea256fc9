// The moments a one-second clock hands its schedules: from its start on, each second once, whatever
// the ticks read, a clock corrected by up to five minutes and the summer-time changes included.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/clock_moments.h"
#include "support/time_zone.h"

namespace tarnwick {
namespace {

struct Date {
    int y, m, d;
};
constexpr Date kMonday{2026, 12, 7};
// London's summer-time changes: the clocks go back from 02:00 to 01:00, and on from 01:00 to 02:00.
constexpr Date kAutumnChange{2026, 10, 25}, kSpringChange{2026, 3, 29};

struct Reading {
    int h, m, s;
    // The moments this tick is handed, "hh:mm:ss" each, a run of seconds as "first-last".
    const char* handed;
    int offsetHours = 0;  // the reading's offset from UTC
};

LocalTime at(Date d, const Reading& r) {
    LocalTime t = localTimeAtEpochSeconds(daysFromCivil(d.y, d.m, d.d) * 86400 + r.h * 3600 + r.m * 60 + r.s);
    t.utcOffset = r.offsetHours * 3600;
    return t;
}

// "20:15:13-20:15:17, 20:16:00": consecutive seconds as one run.
std::string runs(const std::vector<LocalTime>& moments) {
    std::string out;
    for (std::size_t i = 0; i < moments.size();) {
        std::size_t j = i;
        while (j + 1 < moments.size() && localEpochSeconds(moments[j + 1]) == localEpochSeconds(moments[j]) + 1) ++j;
        if (!out.empty()) out += ", ";
        out += moments[i].hms();
        if (j > i) out += "-" + moments[j].hms();
        i = j + 1;
    }
    return out;
}

struct MomentsCase {
    const char* name;
    std::optional<Reading> start;  // when the clock was started, if it was
    std::vector<Reading> ticks;
    Date date = kMonday;
};

void PrintTo(const MomentsCase& c, std::ostream* os) { *os << c.name; }

class ClockMomentsTable : public ::testing::TestWithParam<MomentsCase> {};

TEST_P(ClockMomentsTable, HandsOutEachSecondOnce) {
    // Seconds between two readings of different offsets are read in the system's zone.
    testing::ScopedTimeZone london("Europe/London");
    ASSERT_TRUE(testing::ScopedTimeZone::hasSummerTime()) << "the time-zone data (tzdata) is missing";
    const MomentsCase& c = GetParam();
    ClockMoments clock;
    if (c.start) clock.start(at(c.date, *c.start));
    for (const Reading& r : c.ticks)
        EXPECT_EQ(runs(clock.since(at(c.date, r))), r.handed) << "at " << at(c.date, r).hms();
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ClockMomentsTable,
    ::testing::Values(
        MomentsCase{"FirstTickWithoutAStartSeesItsOwnSecond", std::nullopt, {{20, 15, 17, "20:15:17"}}},
        // The window loads, then the rest of the start-up holds the thread across 20:15:15.
        MomentsCase{"ThreadHeldFromTheStartCatchesUp", Reading{20, 15, 13, ""}, {{20, 15, 17, "20:15:13-20:15:17"}}},
        MomentsCase{"StartedMoreThanFiveMinutesBeforeTheFirstTick", Reading{20, 10, 16, ""}, {{20, 15, 17, "20:15:17"}}},
        MomentsCase{"ATickEarlyReadsThePreviousSecondAgain",
                    std::nullopt,
                    {{20, 15, 14, "20:15:14"}, {20, 15, 14, ""}, {20, 15, 15, "20:15:15"}}},
        // A tick at 20:15:13, a thread held for exactly a minute, the next tick a second after it.
        MomentsCase{"ThreadHeldExactlyAMinuteLosesNothing",
                    std::nullopt,
                    {{20, 15, 13, "20:15:13"}, {20, 16, 14, "20:15:14-20:16:14"}}},
        MomentsCase{"ClockSetBackAFewSecondsRepeatsNothing",
                    std::nullopt,
                    {{20, 15, 16, "20:15:16"}, {20, 15, 13, ""}, {20, 15, 16, ""}, {20, 15, 18, "20:15:17-20:15:18"}}},
        // Five minutes back between two ticks: the next tick reads 299 s before the last.
        MomentsCase{"ClockSetBackFiveMinutesRepeatsNothing",
                    std::nullopt,
                    {{20, 15, 16, "20:15:16"}, {20, 10, 17, ""}, {20, 15, 16, ""}, {20, 15, 17, "20:15:17"}}},
        MomentsCase{"ClockSetBackMoreThanFiveMinutesIsSetAnew",
                    std::nullopt,
                    {{20, 15, 16, "20:15:16"}, {20, 10, 15, "20:10:15"}, {20, 10, 16, "20:10:16"}}},
        MomentsCase{"ClockSetForwardFiveMinutesCatchesUp",
                    std::nullopt,
                    {{20, 15, 13, "20:15:13"}, {20, 20, 14, "20:15:14-20:20:14"}}},
        MomentsCase{"ClockSetForwardMoreThanFiveMinutesIsSetAnew",
                    std::nullopt,
                    {{20, 15, 13, "20:15:13"}, {20, 20, 15, "20:20:15"}}},
        // 01:59:59 summer time is followed by 01:00:00 winter time: the hour's moments came already.
        MomentsCase{"AutumnChangeRepeatsNoMoment",
                    std::nullopt,
                    {{1, 59, 59, "01:59:59", 1}, {1, 0, 0, "", 0}, {1, 5, 0, "", 0}, {1, 9, 59, "", 0}},
                    kAutumnChange},
        MomentsCase{"ThreadHeldAcrossTheAutumnChange",
                    std::nullopt,
                    {{1, 59, 50, "01:59:50", 1}, {1, 0, 5, "01:59:51-01:59:59", 0}},
                    kAutumnChange},
        MomentsCase{"SpringChangeSkipsItsHour",
                    std::nullopt,
                    {{0, 59, 59, "00:59:59", 0}, {2, 0, 0, "02:00:00", 1}},
                    kSpringChange},
        MomentsCase{"ThreadHeldAcrossTheSpringChange",
                    std::nullopt,
                    {{0, 59, 50, "00:59:50", 0}, {2, 0, 5, "00:59:51-00:59:59, 02:00:00-02:00:05", 1}},
                    kSpringChange}),
    [](const auto& info) { return std::string(info.param.name); });

// A schedule that stood still (paused by another tool) takes up the present, and still hands out
// nothing twice when the clock was set back meanwhile.
TEST(ClockMoments, PassingOverKeepsWhatWasHandedOut) {
    ClockMoments clock;
    EXPECT_EQ(runs(clock.since(at(kMonday, {20, 15, 16, ""}))), "20:15:16");
    clock.passOver(at(kMonday, {20, 13, 0, ""}));
    EXPECT_EQ(runs(clock.since(at(kMonday, {20, 13, 1, ""}))), "");
    clock.passOver(at(kMonday, {20, 15, 30, ""}));
    EXPECT_EQ(runs(clock.since(at(kMonday, {20, 15, 31, ""}))), "20:15:31");
}

}  // namespace
}  // namespace tarnwick
