/*
 * Checks the timer counter, the conversion between dates and Julian day numbers, and a calendar
 * clock advanced by timer ticks. The clock turns whole seconds' worth of ticks into seconds and
 * carries them up through minutes, hours and the date, keeping the remainder for the next update.
 * Months count from 0 in the clock but from 1 in the day number functions. The tick tests use
 * literal counts, while the last test compares a clock read with the C library's local time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "core/real_clock.h"
#include "host/os/os.h"

namespace {

constexpr u32 kSecond = 60750000; // 243 MHz bus clock / 4

// Fields not set here, among them ticks, weekday and dayOfYear, start at zero.
RealClock At(int year, int month0, int day, int hours, int minutes, int seconds) {
    RealClock c{};
    c.year = year;
    c.month = month0;
    c.day = day;
    c.hours = hours;
    c.minutes = minutes;
    c.seconds = seconds;
    return c;
}

} // namespace

TEST(RealClock, TimerTicksAndRate) {
    EXPECT_EQ(getPerformanceFrequency(), kSecond);
    OSHost_SetTestClock(true, 0x100000005ll);
    EXPECT_EQ(getPerformanceCounter(), 5u); // wraps at 32 bits
    OSHost_AdvanceTestClock(kSecond);
    EXPECT_EQ(getPerformanceCounter(), 5u + kSecond);
    // The test clock is switched off again so that its fixed count does not carry over into later
    // tests.
    OSHost_SetTestClock(false);
}

TEST(RealClock, JulianDayNumbers) {
    struct Case {
        int jd, month, day, year;
    } cases[] = {
        {2451545, 1, 1, 2000}, {2440588, 1, 1, 1970},   {2460370, 2, 29, 2024},
        {2488129, 3, 1, 2100}, {2299161, 10, 15, 1582}, {2299160, 10, 4, 1582},
        {0, 1, 1, -4713},      {1721424, 1, 1, 1},      {1721423, 12, 31, -1},
    };
    // The table covers the calendar's breaks: 4 October 1582 is followed by 15 October, and there
    // is no year 0, so the day before 1 January 1 is 31 December -1.
    for (const Case& c : cases) {
        int m = 0, d = 0, y = 0;
        calcdat(c.jd, &m, &d, &y);
        EXPECT_EQ(m, c.month) << c.jd;
        EXPECT_EQ(d, c.day) << c.jd;
        EXPECT_EQ(y, c.year) << c.jd;
        EXPECT_EQ(julday(c.month, c.day, c.year), c.jd) << c.jd;
    }

    // Every Gregorian day over several centuries, against the standard library's calendar.
    using namespace std::chrono;
    constexpr int kUnixEpochJd = 2440588;
    // The range starts at 15 October 1582 because the chrono calendar is Gregorian throughout and
    // would disagree on earlier dates. It runs into the year 2406.
    for (int jd = 2299161; jd < 2600000; ++jd) {
        year_month_day ymd{sys_days{days{jd - kUnixEpochJd}}};
        int m = 0, d = 0, y = 0;
        calcdat(jd, &m, &d, &y);
        // An assertion that stops at the first bad day avoids up to 300,000 failure reports.
        ASSERT_TRUE(y == int(ymd.year()) && m == int(unsigned(ymd.month())) && d == int(unsigned(ymd.day())))
            << jd << ": " << y << "-" << m << "-" << d;
        ASSERT_EQ(julday(m, d, y), jd);
    }
}

TEST(RealClock, UpdateCarriesIntoTheDate) {
    struct Case {
        const char* what;
        RealClock start;
        unsigned ticks;
        int year, month0, day, hours, minutes, seconds, weekday, dayOfYear;
    } cases[] = {
        {"minute and hour", At(2023, 4, 1, 10, 59, 59), kSecond, 2023, 4, 1, 11, 0, 0, 0, 0},
        {"month end", At(2023, 0, 31, 23, 59, 59), kSecond, 2023, 1, 1, 0, 0, 0, 3, 31},
        {"April 30", At(2023, 3, 30, 23, 59, 59), kSecond, 2023, 4, 1, 0, 0, 0, 1, 120},
        {"year end", At(2023, 11, 31, 23, 59, 59), kSecond, 2024, 0, 1, 0, 0, 0, 1, 0},
        {"into leap day", At(2024, 1, 28, 23, 59, 59), kSecond, 2024, 1, 29, 0, 0, 0, 4, 59},
        {"out of leap day", At(2024, 1, 29, 23, 59, 59), kSecond, 2024, 2, 1, 0, 0, 0, 5, 60},
        {"2100 not leap", At(2100, 1, 28, 23, 59, 59), kSecond, 2100, 2, 1, 0, 0, 0, 1, 59},
        {"2000 leap", At(2000, 1, 28, 23, 59, 59), kSecond, 2000, 1, 29, 0, 0, 0, 2, 59},
        {"last day of a leap year", At(2024, 11, 30, 23, 59, 59), kSecond, 2024, 11, 31, 0, 0, 0, 2, 365},
        {"full 32-bit count", At(2024, 11, 31, 23, 59, 0), 0xFFFFFFFFu, 2025, 0, 1, 0, 0, 10, 3, 0},
    };
    // In the last row 0xFFFFFFFF ticks are 70 whole seconds and a remainder, so 23:59:00 on 31
    // December becomes 00:00:10 on 1 January.
    for (Case& c : cases) {
        RealClock clock = c.start;
        RealClock_Update(&clock, c.ticks);
        EXPECT_EQ(clock.year, c.year) << c.what;
        EXPECT_EQ(clock.month, c.month0) << c.what;
        EXPECT_EQ(clock.day, c.day) << c.what;
        EXPECT_EQ(clock.hours, c.hours) << c.what;
        EXPECT_EQ(clock.minutes, c.minutes) << c.what;
        EXPECT_EQ(clock.seconds, c.seconds) << c.what;
        // Weekday (Sunday is 0) and day of year (1 January is 0) are compared only when the day
        // has changed; At() leaves them zero, and the first row stays within its day.
        if (clock.day != c.start.day) {
            EXPECT_EQ(clock.weekday, c.weekday) << c.what;
            EXPECT_EQ(clock.dayOfYear, c.dayOfYear) << c.what;
        }
    }
}

TEST(RealClock, TicksAccumulateIntoSeconds) {
    RealClock clock = At(2024, 5, 15, 12, 0, 0);
    RealClock_Update(&clock, kSecond / 2);
    EXPECT_EQ(clock.seconds, 0);
    RealClock_Update(&clock, kSecond / 2 + 7);
    EXPECT_EQ(clock.seconds, 1);
    EXPECT_EQ(clock.ticks, 7);
    RealClock_Update(&clock, 3 * kSecond);
    EXPECT_EQ(clock.seconds, 4);
    EXPECT_EQ(clock.ticks, 7);
    // An almost full accumulator plus the largest tick count.
    clock.ticks = kSecond - 1;
    // The sum, 4355717294, does not fit in 32 bits. It holds 71 whole seconds, so 4 seconds become
    // 75, shown as 1 minute 15, and 42467294 ticks remain.
    RealClock_Update(&clock, 0xFFFFFFFFu);
    EXPECT_EQ(clock.minutes, 1);
    EXPECT_EQ(clock.seconds, 15);
    EXPECT_EQ(clock.ticks, static_cast<int>((u64(kSecond - 1) + 0xFFFFFFFFu) % kSecond));
}

TEST(RealClock, ReadRtcMatchesLocalTime) {
    RealClock clock;
    std::tm tm{};
    std::time_t before, after;
    // Repeats until the second is the same before and after the read, so that both sides describe
    // the same moment even at a minute or day change.
    do {
        before = std::time(nullptr);
        RealClock_ReadRTC(&clock);
        after = std::time(nullptr);
    } while (before != after);
    localtime_r(&before, &tm);
    EXPECT_EQ(clock.year, tm.tm_year + 1900);
    EXPECT_EQ(clock.month, tm.tm_mon);
    EXPECT_EQ(clock.day, tm.tm_mday);
    EXPECT_EQ(clock.hours, tm.tm_hour);
    EXPECT_EQ(clock.minutes, tm.tm_min);
    EXPECT_EQ(clock.weekday, tm.tm_wday);
    EXPECT_EQ(clock.dayOfYear, tm.tm_yday);
    EXPECT_EQ(clock.ticks, 0);
}
