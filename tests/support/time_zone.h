#pragma once
// The process's time zone (TZ) for one test, put back afterwards.

#include <ctime>
#include <memory>

#include "support/scoped_env.h"

namespace tarnwick::testing {

class ScopedTimeZone {
public:
    // The C library reads TZ only once by itself: it is told to read it again each time.
    explicit ScopedTimeZone(const char* zone) : env_(std::make_unique<ScopedEnv>("TZ", zone)) { ::tzset(); }
    ~ScopedTimeZone() {
        env_.reset();
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

    // Whether the zone has summer time: the system's time-zone data (tzdata) knows it.
    static bool hasSummerTime() {
        std::tm january{}, july{};
        const std::time_t winter = 1767225600, summer = 1782864000;  // 2026-01-01, 2026-07-01
        ::localtime_r(&winter, &january);
        ::localtime_r(&summer, &july);
        return january.tm_gmtoff != july.tm_gmtoff;
    }

private:
    std::unique_ptr<ScopedEnv> env_;
};

}  // namespace tarnwick::testing
