// The moments a one-second clock hands its schedules: from its start on, each second once, whatever
// the ticks read.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/clock_moments.h"

namespace tarnwick {
namespace {

LocalTime at(int h, int m, int s) { return localTimeAtEpochSeconds(daysFromCivil(2026, 12, 7) * 86400 + h * 3600 + m * 60 + s); }

struct Reading {
    int h, m, s;
    std::vector<std::string> handed;  // "hh:mm:ss" of each moment this tick is handed
};

struct MomentsCase {
    const char* name;
    std::optional<Reading> start;  // when the clock was started, if it was
    std::vector<Reading> ticks;
};

void PrintTo(const MomentsCase& c, std::ostream* os) { *os << c.name; }

class ClockMomentsTable : public ::testing::TestWithParam<MomentsCase> {};

TEST_P(ClockMomentsTable, HandsOutEachSecondOnce) {
    const MomentsCase& c = GetParam();
    ClockMoments clock;
    if (c.start) clock.start(at(c.start->h, c.start->m, c.start->s));
    for (const Reading& r : c.ticks) {
        std::vector<std::string> handed;
        for (const LocalTime& t : clock.since(at(r.h, r.m, r.s))) handed.push_back(t.hms());
        EXPECT_EQ(handed, r.handed) << "at " << at(r.h, r.m, r.s).hms();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ClockMomentsTable,
    ::testing::Values(
        MomentsCase{"FirstTickWithoutAStartSeesItsOwnSecond", std::nullopt, {{20, 15, 17, {"20:15:17"}}}},
        // The window loads, then the rest of the start-up holds the thread across 20:15:15.
        MomentsCase{"ThreadHeldFromTheStartCatchesUp",
                    Reading{20, 15, 13, {}},
                    {{20, 15, 17, {"20:15:13", "20:15:14", "20:15:15", "20:15:16", "20:15:17"}}}},
        MomentsCase{"StartedMoreThanAMinuteBeforeTheFirstTick", Reading{20, 14, 0, {}}, {{20, 15, 17, {"20:15:17"}}}},
        MomentsCase{"ATickEarlyReadsThePreviousSecondAgain",
                    std::nullopt,
                    {{20, 15, 14, {"20:15:14"}}, {20, 15, 14, {}}, {20, 15, 15, {"20:15:15"}}}},
        MomentsCase{"ClockSetBackAFewSecondsRepeatsNothing",
                    std::nullopt,
                    {{20, 15, 16, {"20:15:16"}},
                     {20, 15, 13, {}},
                     {20, 15, 15, {}},
                     {20, 15, 16, {}},
                     {20, 15, 18, {"20:15:17", "20:15:18"}}}},
        MomentsCase{"ClockSetBackAMinuteOrMoreRestartsFromThePresent",
                    std::nullopt,
                    {{20, 15, 16, {"20:15:16"}}, {20, 14, 16, {"20:14:16"}}, {20, 14, 17, {"20:14:17"}}}},
        MomentsCase{"ClockSetForwardWithinAMinuteCatchesUp",
                    std::nullopt,
                    {{20, 15, 13, {"20:15:13"}}, {20, 15, 16, {"20:15:14", "20:15:15", "20:15:16"}}}},
        MomentsCase{"ClockSetForwardMoreThanAMinuteRestartsFromThePresent",
                    std::nullopt,
                    {{20, 15, 13, {"20:15:13"}}, {20, 16, 14, {"20:16:14"}}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick
