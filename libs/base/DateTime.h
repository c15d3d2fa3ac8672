// TDateTime: days since 1899-12-30 as a double, time of day as the fraction,
// local time. Stored texts use one fixed form, "yyyy-mm-dd hh:nn:ss" (time left
// out at exactly midnight), so a change of locale never makes stored state unreadable.
// All functions are pure and thread-safe unless noted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;
constexpr double SecsPerDay = 86400.0;

struct TDateParts {
  int Year = 1899, Month = 12, Day = 30;
  int Hour = 0, Minute = 0, Second = 0, MSec = 0;
};

// Days since 1899-12-30 for a proleptic Gregorian date (no range check).
int64_t DaysFromCivil(int year, int month, int day);
bool IsValidDate(int year, int month, int day);
bool IsValidTime(int hour, int minute, int second, int msec);
// Returns false (and leaves `out` alone) for an invalid date or time.
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec,
                       TDateTime& out);
TDateTime EncodeDate(int year, int month, int day);  // 0 for an invalid date
TDateTime EncodeTime(int hour, int minute, int second, int msec = 0);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int msec = 0);
// Rounds to the nearest millisecond before splitting.
TDateParts DecodeDateTime(TDateTime dt);
// ISO weekday, Monday = 1 ... Sunday = 7.
int DayOfTheWeek(TDateTime dt);
TDateTime DateOf(TDateTime dt);
TDateTime TimeOf(TDateTime dt);
int DaysInMonth(int year, int month);
TDateTime IncMonth(TDateTime dt, int months);

// Current local wall-clock time (with daylight saving, as the user's clock shows).
TDateTime Now();

// Seconds since the Unix epoch (UTC) shifted by `offsetSeconds`, as a TDateTime.
TDateTime UnixToDateTime(int64_t unixSeconds, int64_t nanoseconds, int64_t offsetSeconds);

// "yyyy-mm-dd hh:nn:ss"; the time part is left out at exactly midnight.
std::string DateTimeToText(TDateTime dt);
// The same text written into `out` (room for kDateTimeTextMax bytes); returns its length.
constexpr size_t kDateTimeTextMax = 64;
size_t WriteDateTimeText(TDateTime dt, char* out);
// Reads the forms DateTimeToText writes ("yyyy-mm-dd", "yyyy-mm-dd hh:nn",
// "yyyy-mm-dd hh:nn:ss", optional ".zzz"). False when the text does not convert.
bool TryTextToDateTime(std::string_view text, TDateTime& out);

// Picture formatting with the tokens yyyy, yy, mm, m, dd, d, hh, h, nn, n, ss, s, zzz;
// any other character is copied. "mm" is always month, "nn" is always minute.
std::string FormatDateTime(std::string_view picture, TDateTime dt);

// Milliseconds between two date-times (b - a), rounded.
int64_t MilliSecondsBetween(TDateTime a, TDateTime b);
