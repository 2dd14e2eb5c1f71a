/*
 * Runs a calendar clock on timer ticks. RealClock_ReadRTC sets it from local time, and
 * RealClock_Update then adds elapsed ticks and carries them up through seconds, minutes and hours.
 * The date advances as a Julian day number: julday makes one, the days are added, and calcdat
 * turns it back, which takes care of month lengths and leap years. RealClock months count from 0
 * but julday and calcdat count from 1, hence the + 1 and - 1 around the calls.
 */
#include "core/real_clock.h"

#include <cmath>
#include <ctime>

#include "host/os/os.h"

RealClock Sys_RealTime;

const int Date_vDaysInM[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

u32 getPerformanceCounter() {
    return OSGetTick();
}
u32 getPerformanceFrequency() {
    return OS_BUS_CLOCK / 4;
}

namespace {

constexpr int kGregorianJulianDay = 2299161; // 15 October 1582
// The same date as day + 31 * (month + 12 * year).
constexpr long kGregorianDate = 15 + 31L * (10 + 12L * 1582);

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DayOfYear(int month0, int day, int year) {
    int n = day - 1;
    for (int m = 0; m < month0; ++m)
        n += Date_vDaysInM[m];
    // 1 March 2024 gives 0 + 31 + 28, plus 1 for the leap day: 60.
    if (month0 > 1 && IsLeapYear(year)) ++n;
    return n;
}

int WeekdayOf(int julianDay) {
    // Day 2299161, a Friday, gives 2299162 % 7 = 5.
    return (julianDay + 1) % 7;
}

} // namespace

int julday(int month, int day, int year) {
    // With no year 0, the year before 1 is -1; it becomes 0 here so that years run on evenly.
    int jy = year < 0 ? year + 1 : year;
    int jm;
    if (month > 2) {
        jm = month + 1;
    } else {
        // January and February count as the last months of the year before, which puts the leap
        // day at the year's end.
        --jy;
        jm = month + 13;
    }
    long jul = static_cast<long>(std::floor(365.25 * jy) + std::floor(30.6001 * jm)) + day + 1720995;
    if (day + 31L * (month + 12L * year) >= kGregorianDate) {
        int ja = static_cast<int>(0.01 * jy);
        // Takes out the days the Gregorian calendar skips: for 15 October 1582 ja is 15 and 2 - 15
        // + 3 = -10, giving 2299161, one more than 4 October.
        jul += 2 - ja + static_cast<int>(0.25 * ja);
    }
    return static_cast<int>(jul);
}

void calcdat(int julianDay, int* month, int* day, int* year) {
    long julian = julianDay;
    long ja;
    if (julian >= kGregorianJulianDay) {
        long jalpha = static_cast<long>((static_cast<double>(julian - 1867216) - 0.25) / 36524.25);
        ja = julian + 1 + jalpha - static_cast<long>(0.25 * jalpha);
    } else if (julian < 0) {
        // Moves the day up by whole centuries of 36525 days so that the truncating casts below
        // work on a positive number; the years are taken off at the end.
        ja = julian + 36525 * (1 - julian / 36525);
    } else {
        ja = julian;
    }
    long jb = ja + 1524;
    long jc = static_cast<long>(6680.0 + (static_cast<double>(jb - 2439870) - 122.1) / 365.25);
    long jd = static_cast<long>(365 * jc + (0.25 * jc));
    long je = static_cast<long>((jb - jd) / 30.6001);
    *day = static_cast<int>(jb - jd - static_cast<long>(30.6001 * je));
    *month = static_cast<int>(je - 1);
    if (*month > 12) *month -= 12;
    *year = static_cast<int>(jc - 4715);
    if (*month > 2) --*year;
    if (*year <= 0) --*year;
    if (julian < 0) *year -= static_cast<int>(100 * (1 - julian / 36525));
}

void RealClock_ReadRTC(RealClock* clock) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    clock->seconds = tm.tm_sec > 59 ? 59 : tm.tm_sec; // a leap second counts as the 59th
    clock->minutes = tm.tm_min;
    clock->hours = tm.tm_hour;
    clock->day = tm.tm_mday;
    clock->month = tm.tm_mon;
    clock->year = tm.tm_year + 1900;
    int jd = julday(clock->month + 1, clock->day, clock->year);
    clock->weekday = WeekdayOf(jd);
    clock->dayOfYear = jd - julday(1, 1, clock->year);
    clock->ticks = 0;
}

void RealClock_Update(RealClock* clock, unsigned ticks) {
    // Wide sums: a full 32-bit tick count is over a minute.
    const u64 freq = getPerformanceFrequency();
    u64 total = static_cast<u64>(static_cast<u32>(clock->ticks)) + ticks;
    clock->ticks = static_cast<int>(total % freq);
    u64 seconds = clock->seconds + total / freq;
    clock->seconds = static_cast<int>(seconds % 60);
    u64 minutes = clock->minutes + seconds / 60;
    clock->minutes = static_cast<int>(minutes % 60);
    u64 hours = clock->hours + minutes / 60;
    clock->hours = static_cast<int>(hours % 24);
    u64 days = hours / 24;
    // Unless midnight was passed, the date fields stay as they are.
    if (days == 0) return;

    int jd = julday(clock->month + 1, clock->day, clock->year) + static_cast<int>(days);
    int month1;
    calcdat(jd, &month1, &clock->day, &clock->year);
    clock->month = month1 - 1;
    clock->weekday = WeekdayOf(jd);
    clock->dayOfYear = DayOfYear(clock->month, clock->day, clock->year);
}
