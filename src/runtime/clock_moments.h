#pragma once
// Second-by-second schedules on a one-second clock. A tick reads the wall clock once and is handed
// every "hh:mm:ss" moment since the previous tick, oldest first, each at most once. Every schedule of
// the program takes its moments from here, so one rule holds for all of them:
// - Seconds that passed without a tick (a long keyed speech held the thread) or that a clock set
//   forward skipped are handed out late, up to five minutes of them. A clock set forward by more is
//   set anew: the schedules go on from the new time, and the moments it skipped do not come.
// - A clock set back by up to five minutes hands out nothing until it passes the last moment handed
//   out again: no moment comes twice. A clock set back by more is set anew: the moments it passes
//   again come again.
// - The summer-time changes are no setting of the clock (the time runs on, only the reading's offset
//   from UTC changes). In autumn the repeated hour's moments come once, the first time; in spring the
//   hour the clock skips has no moments that day.

#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/runtime.h"

namespace tarnwick {

class ClockMoments {
public:
    // How far the clock may be corrected (back or forward) and still act on every moment once.
    static constexpr int kCorrectionSeconds = 300;

    // The clock starts at `now`: its first tick hands out the seconds from this one on, also those that
    // a thread held between the start and that tick let pass. Without a start, the first tick hands out
    // only its own second.
    void start(const LocalTime& now);
    // The moments after the last one handed out, up to and including now. Between two readings of
    // different offsets (a summer-time change while the thread was held) the seconds are read in the
    // system's time zone, the zone the readings come from.
    std::vector<LocalTime> since(const LocalTime& now);
    // The moments up to now pass without being handed out (the schedule stood still meanwhile); what
    // was handed out before is still not handed out again.
    void passOver(const LocalTime& now);

private:
    void restart(const LocalTime& now, std::int64_t utc);

    std::optional<std::int64_t> lastUtc_;  // UTC seconds since 1970 of the last reading
    int lastOffset_ = 0;                   // that reading's offset from UTC
    std::int64_t handed_ = 0;              // local seconds since 1970 of the last moment handed out
};

// Days since 1970-01-01 of a civil date, and the weekday of such a day (1 = Sunday).
std::int64_t daysFromCivil(int y, int m, int d);
int weekdayOfDay(std::int64_t day);
// Local wall-clock milliseconds since 1970 to a reading with its weekday.
LocalTime localTimeFromEpochMs(std::int64_t ms);
// Local seconds since 1970 of a wall-clock reading, and back (with the weekday filled in).
std::int64_t localEpochSeconds(const LocalTime& t);
LocalTime localTimeAtEpochSeconds(std::int64_t seconds);
// UTC seconds since 1970 of a reading, by its offset.
inline std::int64_t utcEpochSeconds(const LocalTime& t) { return localEpochSeconds(t) - t.utcOffset; }

}  // namespace tarnwick
