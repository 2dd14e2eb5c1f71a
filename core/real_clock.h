// The console's timer and the calendar clock kept from it.
#pragma once
#include "host/os/types.h"

// The OS tick, wrapping at 32 bits, and its rate in ticks per second.
u32 getPerformanceCounter();
u32 getPerformanceFrequency();

struct RealClock {
    int seconds;   // 0..59
    int minutes;   // 0..59
    int hours;     // 0..23
    int day;       // day of the month, 1..31
    int month;     // 0..11, counted as the C library counts
    int year;      // e.g. 2024
    int weekday;   // 0 Sunday .. 6 Saturday
    int dayOfYear; // 0..365
    int ticks;     // timer ticks not yet a whole second
};

extern RealClock Sys_RealTime;

// Days per month (0 January); February gets one more in leap years.
extern const int Date_vDaysInM[12];

// Sets the clock from the calendar time, the tick accumulator to 0.
void RealClock_ReadRTC(RealClock* clock);
// Advances the clock by a number of timer ticks, carrying into the date.
void RealClock_Update(RealClock* clock, unsigned ticks);

// Julian day number <-> Gregorian date (Julian calendar before 15 October 1582), month 1..12.
// Years before 1 AD are negative, with no year 0.
void calcdat(int julianDay, int* month, int* day, int* year);
int julday(int month, int day, int year);
