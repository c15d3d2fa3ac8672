/*
 * Converts between TDateTime day numbers, calendar parts and the fixed text form. Calendar
 * arithmetic runs on day counts from 1970-01-01, shifted by kUnixEpochDays so that 1899-12-30 is
 * day 0. Encoding checks the date and time, then adds the time of day as a fraction to the whole
 * day number. Decoding undoes that after rounding to whole milliseconds. WriteDateTimeText and
 * TryTextToDateTime share one text form, so text written by one is read back by the other.
 */
#include "libs/base/DateTime.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {
// Howard Hinnant's civil-date algorithms, shifted to the 1899-12-30 epoch.
constexpr int64_t kUnixEpochDays = 25569;  // 1970-01-01 as a TDateTime day number

// The year is made to start in March, so a leap day falls last and doy is simply days since March
// 1. An era is 400 years of 146097 days. For 1970-01-01: y=1969, era=4, yoe=369, doy=306,
// doe=135080, and 4*146097+135080-719468 gives 0.
int64_t DaysFromCivilUnix(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivilUnix. z is moved to a count from 0000-03-01, and era uses floor
// division so negative days land in the right era. yoe is found by removing the leap days within
// the era. mp is the month counted from March (0..11), and January and February are mapped back
// into the following civil year.
void CivilFromDaysUnix(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// Reads exactly count ASCII digits. On any failure pos and value stay untouched, so "202" fails
// for a count of 4 and "2024" succeeds, moving pos by 4.
bool ReadDigits(std::string_view s, size_t& pos, size_t count, int& value) {
  if (pos + count > s.size()) return false;
  int v = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = v;
  pos += count;
  return true;
}
}  // namespace

// Adding 25569 puts 1970-01-01 at 25569 and 1899-12-30 at 0.
int64_t DaysFromCivil(int year, int month, int day) {
  return DaysFromCivilUnix(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
         kUnixEpochDays;
}

// An out-of-range month gives 0 days, which makes IsValidDate reject every day of it. February
// gets 29 days in 2000 but not in 1900.
int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

bool IsValidTime(int hour, int minute, int second, int msec) {
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
         msec >= 0 && msec < 1000;
}

// Noon gives a fraction of 43200000/86400000 = 0.5. Because of the away-from-zero rule, 1899-12-29
// 12:00 becomes -1.5, not -0.5.
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec,
                       TDateTime& out) {
  if (!IsValidDate(year, month, day) || !IsValidTime(hour, minute, second, msec)) return false;
  const double days = static_cast<double>(DaysFromCivil(year, month, day));
  const double frac = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / MSecsPerDay;
  // Before the epoch the fraction counts away from zero, as in the classic encoding.
  out = days >= 0 ? days + frac : days - frac;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime dt = 0;
  // On an invalid date dt keeps its 0, which is also the value of a valid 1899-12-30.
  TryEncodeDateTime(year, month, day, 0, 0, 0, 0, dt);
  return dt;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  // A time alone encodes as a fraction of a day under 1; an invalid time gives 0.
  if (!IsValidTime(hour, minute, second, msec)) return 0;
  return (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / MSecsPerDay;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int msec) {
  TDateTime dt = 0;
  TryEncodeDateTime(year, month, day, hour, minute, second, msec, dt);
  return dt;
}

TDateParts DecodeDateTime(TDateTime dt) {
  TDateParts p;
  // Work in whole milliseconds so 0.99999999 of a second never prints as :60.
  double days = std::trunc(dt);
  // The day is truncated toward zero and the fraction taken as an absolute value, matching the
  // encoding: -1.5 gives day -1 and 12:00, that is 1899-12-29 12:00.
  double frac = std::fabs(dt - days);
  int64_t ms = static_cast<int64_t>(std::llround(frac * MSecsPerDay));
  // Rounding can reach a full day, e.g. a fraction of 0.9999999999; the surplus then moves the day
  // one step away from zero, and the time becomes 00:00:00.000.
  if (ms >= static_cast<int64_t>(MSecsPerDay)) {
    ms -= static_cast<int64_t>(MSecsPerDay);
    days += dt >= 0 ? 1 : -1;
  }
  CivilFromDaysUnix(static_cast<int64_t>(days) - kUnixEpochDays, p.Year, p.Month, p.Day);
  p.Hour = static_cast<int>(ms / 3600000);
  p.Minute = static_cast<int>(ms / 60000 % 60);
  p.Second = static_cast<int>(ms / 1000 % 60);
  p.MSec = static_cast<int>(ms % 1000);
  return p;
}

int DayOfTheWeek(TDateTime dt) {
  // 1899-12-30 was a Saturday (6).
  const int64_t days = static_cast<int64_t>(std::floor(dt));
  // Day 0 gives (0+5)%7+1 = 6, Saturday; day 2 (1900-01-01) gives 7%7+1 = 1, Monday. % keeps the
  // sign of negative days, so 7 is added back.
  int64_t w = (days + 5) % 7;
  if (w < 0) w += 7;
  return static_cast<int>(w) + 1;
}

TDateTime DateOf(TDateTime dt) { return std::trunc(dt); }
TDateTime TimeOf(TDateTime dt) { return std::fabs(dt - std::trunc(dt)); }

TDateTime IncMonth(TDateTime dt, int months) {
  TDateParts p = DecodeDateTime(dt);
  // Months are counted on one scale of year*12 + month-1. For 2024-01-31 plus 1 month that gives
  // February 2024, and the day is capped at 29; the time of day is kept.
  int total = p.Year * 12 + (p.Month - 1) + months;
  int year = total / 12;
  int month = total % 12 + 1;
  int day = std::min(p.Day, DaysInMonth(year, month));
  return EncodeDateTime(year, month, day, p.Hour, p.Minute, p.Second, p.MSec);
}

TDateTime Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm local{};
  time_t secs = ts.tv_sec;
  // tm_gmtoff of the local breakdown carries the zone offset, including daylight saving in force
  // at that moment.
  localtime_r(&secs, &local);
  return UnixToDateTime(ts.tv_sec, ts.tv_nsec, local.tm_gmtoff);
}

TDateTime UnixToDateTime(int64_t unixSeconds, int64_t nanoseconds, int64_t offsetSeconds) {
  const int64_t secs = unixSeconds + offsetSeconds;
  // Floor division: secs = -1 gives day -1 and rem 86399, that is 1969-12-31 23:59:59. Nanoseconds
  // are cut to whole milliseconds.
  int64_t day = secs / 86400;
  int64_t rem = secs % 86400;
  if (rem < 0) {
    rem += 86400;
    --day;
  }
  const double ms = static_cast<double>(rem) * 1000.0 + static_cast<double>(nanoseconds / 1000000);
  const double days = static_cast<double>(day + kUnixEpochDays);
  return days >= 0 ? days + ms / MSecsPerDay : days - ms / MSecsPerDay;
}

size_t WriteDateTimeText(TDateTime dt, char* out) {
  const TDateParts p = DecodeDateTime(dt);
  // Milliseconds count here, so a time of 00:00:00.500 still prints the time part, even though the
  // text never shows milliseconds.
  const bool dateOnly = p.Hour == 0 && p.Minute == 0 && p.Second == 0 && p.MSec == 0;
  if (p.Year < 0 || p.Year > 9999) {
    // Outside the four-digit years: the general formatter.
    if (dateOnly) return static_cast<size_t>(std::snprintf(out, kDateTimeTextMax, "%04d-%02d-%02d", p.Year, p.Month, p.Day));
    return static_cast<size_t>(std::snprintf(out, kDateTimeTextMax, "%04d-%02d-%02d %02d:%02d:%02d", p.Year, p.Month,
                                             p.Day, p.Hour, p.Minute, p.Second));
  }
  // Digits by hand: snapshots and logs write millions of these.
  auto two = [](char* q, int v) {
    q[0] = static_cast<char>('0' + v / 10);
    q[1] = static_cast<char>('0' + v % 10);
  };
  // Years 0..9999 are written as two digit pairs, e.g. 2024 as "20" and "24". No terminating NUL
  // is written, so callers rely on the returned length of 10 or 19.
  two(out, p.Year / 100);
  two(out + 2, p.Year % 100);
  out[4] = '-';
  two(out + 5, p.Month);
  out[7] = '-';
  two(out + 8, p.Day);
  if (dateOnly) return 10;
  out[10] = ' ';
  two(out + 11, p.Hour);
  out[13] = ':';
  two(out + 14, p.Minute);
  out[16] = ':';
  two(out + 17, p.Second);
  return 19;
}

std::string DateTimeToText(TDateTime dt) {
  char buf[kDateTimeTextMax];
  return std::string(buf, WriteDateTimeText(dt, buf));
}

bool TryTextToDateTime(std::string_view text, TDateTime& out) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  size_t pos = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  // Field widths are fixed, so "2024-1-05" fails here. "2024-02-30" parses but is rejected later,
  // by TryEncodeDateTime.
  if (!ReadDigits(text, pos, 4, y) || pos >= text.size() || text[pos++] != '-' ||
      !ReadDigits(text, pos, 2, mo) || pos >= text.size() || text[pos++] != '-' ||
      !ReadDigits(text, pos, 2, d))
    return false;
  if (pos < text.size()) {
    if (text[pos++] != ' ') return false;
    if (!ReadDigits(text, pos, 2, h) || pos >= text.size() || text[pos++] != ':' ||
        !ReadDigits(text, pos, 2, mi))
      return false;
    if (pos < text.size()) {
      if (text[pos++] != ':' || !ReadDigits(text, pos, 2, s)) return false;
      if (pos < text.size()) {
        // Milliseconds need exactly three digits after the point, so ".5" is refused.
        if (text[pos++] != '.' || !ReadDigits(text, pos, 3, ms)) return false;
      }
    }
    // Anything left after the time, such as a time zone suffix, makes the whole text fail.
    if (pos != text.size()) return false;
  }
  return TryEncodeDateTime(y, mo, d, h, mi, s, ms, out);
}

std::string FormatDateTime(std::string_view picture, TDateTime dt) {
  const TDateParts p = DecodeDateTime(dt);
  std::string out;
  char buf[16];
  auto put = [&](const char* fmt, int v) {
    std::snprintf(buf, sizeof buf, fmt, v);
    out += buf;
  };
  size_t i = 0;
  auto starts = [&](std::string_view tok) { return picture.substr(i, tok.size()) == tok; };
  // Longer tokens are tried first at each position, so "yyyy" wins over "yy" and "mm" over "m". On
  // 2024-03-05, "d.m.yy" gives "5.3.24", and a lone "y" is copied as it is.
  while (i < picture.size()) {
    if (starts("yyyy")) { put("%04d", p.Year); i += 4; }
    else if (starts("yy")) { put("%02d", p.Year % 100); i += 2; }
    else if (starts("mm")) { put("%02d", p.Month); i += 2; }
    else if (starts("m")) { put("%d", p.Month); i += 1; }
    else if (starts("dd")) { put("%02d", p.Day); i += 2; }
    else if (starts("d")) { put("%d", p.Day); i += 1; }
    else if (starts("hh")) { put("%02d", p.Hour); i += 2; }
    else if (starts("h")) { put("%d", p.Hour); i += 1; }
    else if (starts("nn")) { put("%02d", p.Minute); i += 2; }
    else if (starts("n")) { put("%d", p.Minute); i += 1; }
    else if (starts("ss")) { put("%02d", p.Second); i += 2; }
    else if (starts("s")) { put("%d", p.Second); i += 1; }
    else if (starts("zzz")) { put("%03d", p.MSec); i += 3; }
    else { out += picture[i]; i += 1; }
  }
  return out;
}

int64_t MilliSecondsBetween(TDateTime a, TDateTime b) {
  // b - a in days is scaled to milliseconds and rounded, e.g. a=0, b=0.5 gives 43200000.
  return static_cast<int64_t>(std::llround((b - a) * MSecsPerDay));
}
