// The order-history window: from New York's last midnight to now, by the zone database's rules
// for each date, whatever the host's own zone.
#include "session/history_window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

#include "support/temp_home.hpp"

namespace velmora::gui::session {
namespace {

using namespace std::chrono;

// An instant given as UTC calendar time.
sys_time<milliseconds> utc(int y, unsigned mo, unsigned d, int h, int mi = 0, int s = 0,
                           int ms = 0) {
    return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s) +
           milliseconds(ms);
}

std::int64_t epoch_ms(sys_time<milliseconds> t) {
    return t.time_since_epoch().count();
}

struct WindowCase {
    std::string what;
    sys_time<milliseconds> now;
    sys_time<milliseconds> from;
};

TEST(HistoryWindow, StartsAtNewYorkMidnightOfTodayAcrossBothClockChanges) {
    const WindowCase cases[] = {
        {"summer night: 23:30 of the day before in New York", utc(2024, 7, 15, 3, 30),
         utc(2024, 7, 14, 4)},
        {"winter morning: 10:00 the same day", utc(2024, 1, 15, 15), utc(2024, 1, 15, 5)},
        {"exactly midnight: from equals to", utc(2024, 1, 15, 5), utc(2024, 1, 15, 5)},
        {"a millisecond before midnight", utc(2024, 1, 15, 4, 59, 59, 999), utc(2024, 1, 14, 5)},
        {"the day before clocks go forward", utc(2024, 3, 9, 17), utc(2024, 3, 9, 5)},
        {"clocks go forward: midnight still standard time", utc(2024, 3, 10, 6, 59),
         utc(2024, 3, 10, 5)},
        {"clocks went forward an hour ago", utc(2024, 3, 10, 8), utc(2024, 3, 10, 5)},
        {"the day after clocks go forward", utc(2024, 3, 11, 12), utc(2024, 3, 11, 4)},
        {"the day before clocks go back", utc(2024, 11, 2, 12), utc(2024, 11, 2, 4)},
        {"clocks go back: first 01:30, midnight still daylight time", utc(2024, 11, 3, 5, 30),
         utc(2024, 11, 3, 4)},
        {"clocks go back: second 01:30", utc(2024, 11, 3, 6, 30), utc(2024, 11, 3, 4)},
        {"the day after clocks go back", utc(2024, 11, 4, 12), utc(2024, 11, 4, 5)},
        // Before 2007 daylight time began in April: the database's history, not today's rule.
        {"2006, second Sunday of March: still standard time", utc(2006, 3, 12, 12),
         utc(2006, 3, 12, 5)},
        {"2006, first Sunday of April: forward", utc(2006, 4, 2, 12), utc(2006, 4, 2, 5)},
        {"2006, first Monday of April: daylight time", utc(2006, 4, 3, 12), utc(2006, 4, 3, 4)},
    };
    for (const WindowCase& c : cases) {
        const HistoryWindow window = history_window(c.now);
        EXPECT_EQ(window.from, epoch_ms(c.from)) << c.what;
        EXPECT_EQ(window.to, epoch_ms(c.now)) << c.what;
    }
}

TEST(HistoryWindow, CutsNowToTheMillisecond) {
    const auto now = utc(2024, 1, 15, 15) + microseconds(999);
    EXPECT_EQ(history_window(now).to, epoch_ms(utc(2024, 1, 15, 15)));
}

TEST(HistoryWindow, TheHostsZoneSettingPlaysNoPart) {
    HistoryWindow window;
    {
        const testing::ScopedEnvironment tokyo("TZ", "Asia/Tokyo");
        tzset();
        window = history_window(utc(2024, 7, 15, 3, 30));
    }
    tzset();
    EXPECT_EQ(window.from, epoch_ms(utc(2024, 7, 14, 4)));
}

// New York never changes its clocks at midnight; Havana does, both ways.
TEST(HistoryWindow, ARepeatedMidnightTakesTheEarlierInstantAndASkippedOneEighteenHours) {
    // 2024-11-03 01:00 CDT back to 00:00 CST: midnight happens at 04:00 and at 05:00 UTC.
    const auto repeated_day = utc(2024, 11, 3, 12);
    EXPECT_EQ(history_window(repeated_day, "America/Havana").from, epoch_ms(utc(2024, 11, 3, 4)));
    // 2024-03-10 00:00 CST forward to 01:00 CDT: that midnight never happens.
    const auto skipped_day = utc(2024, 3, 10, 12);
    EXPECT_EQ(history_window(skipped_day, "America/Havana").from,
              epoch_ms(skipped_day - hours(18)));
}

TEST(HistoryWindow, AZoneWithoutRulesFallsBackToEighteenHours) {
    const auto now = utc(2024, 1, 15, 15);
    EXPECT_EQ(history_window(now, "Nowhere/Atlantis").from, epoch_ms(now - hours(18)));
}

}  // namespace
}  // namespace velmora::gui::session
