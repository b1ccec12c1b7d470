// Wall clocks of the macro calendar: Beijing time, and New York time across both daylight-saving
// changes, which decide the meeting dates the calendar shows.
#include "news/macro_calendar.h"

#include <gtest/gtest.h>

namespace qv::svc {
namespace {

int64_t utc(int y, int m, int d, int h, int min) { return ms_from_civil({y, m, d, h, min}); }

std::string wall(const CivilTime& t) {
    return date_text(t) + " " + std::to_string(t.hour) + ":" + std::to_string(t.minute);
}

TEST(MacroCalendarClocks, CivilTimeRoundTrips) {
    for (int64_t ms : {0LL, 951782400000LL, 1773841641375LL / 60000 * 60000, -86400000LL}) {
        EXPECT_EQ(ms_from_civil(civil_from_ms(ms)), ms) << ms;
    }
    EXPECT_EQ(wall(civil_from_ms(utc(2024, 2, 29, 23, 59))), "2024-02-29 23:59");
}

TEST(MacroCalendarClocks, WallTimesInBeijingAndNewYork) {
    struct Case {
        int64_t at;
        const char* beijing;
        const char* new_york;
    };
    const Case cases[] = {
        {utc(2026, 3, 8, 6, 59), "2026-03-08 14:59", "2026-03-08 1:59"},   // last minute of standard time
        {utc(2026, 3, 8, 7, 0), "2026-03-08 15:0", "2026-03-08 3:0"},      // daylight time begins
        {utc(2026, 11, 1, 5, 59), "2026-11-01 13:59", "2026-11-01 1:59"},  // still daylight time
        {utc(2026, 11, 1, 6, 0), "2026-11-01 14:0", "2026-11-01 1:0"},     // standard time again
        {utc(2026, 3, 18, 2, 0), "2026-03-18 10:0", "2026-03-17 22:0"},    // 02:00 UTC is yesterday there
        {utc(2026, 12, 31, 16, 30), "2027-01-01 0:30", "2026-12-31 11:30"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wall(beijing_time(c.at)), c.beijing);
        EXPECT_EQ(wall(new_york_time(c.at)), c.new_york);
    }
}

}  // namespace
}  // namespace qv::svc
