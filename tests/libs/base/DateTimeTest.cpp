/*
 * Checks the date-time library against fixed numbers. A date is a count of days with 1899-12-30 as
 * day 0, and earlier days are negative. Time of day is carried down to the millisecond. The tests
 * cover encoding and decoding, weekday numbering, the fixed text form and its parser, picture
 * formatting, Unix conversion with an offset, and month steps.
 */
#include "libs/base/DateTime.h"

#include <gtest/gtest.h>

TEST(DateTime, EncodesKnownDays) {
  // 1970-01-01 is day 25569, the same value that Unix time 0 gives below. The last case shows that
  // days before day 0 count down from -1.
  struct Case { int y, m, d; double days; } cases[] = {
      {1899, 12, 30, 0}, {1899, 12, 31, 1}, {1900, 1, 1, 2}, {1970, 1, 1, 25569},
      {2000, 2, 29, 36585}, {2013, 3, 2, 41335}, {1899, 12, 29, -1},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(EncodeDate(c.y, c.m, c.d), c.days) << c.y << "-" << c.m << "-" << c.d;
    const TDateParts p = DecodeDateTime(c.days);
    EXPECT_EQ(p.Year, c.y);
    EXPECT_EQ(p.Month, c.m);
    EXPECT_EQ(p.Day, c.d);
  }
  // 2013 is no leap year, so February 29 is rejected and encodes as 0.
  EXPECT_EQ(EncodeDate(2013, 2, 29), 0);  // invalid date
}

TEST(DateTime, TimeRoundTripsToTheMillisecond) {
  const TDateTime dt = EncodeDateTime(2013, 3, 2, 23, 59, 59, 999);
  const TDateParts p = DecodeDateTime(dt);
  EXPECT_EQ(p.Hour, 23);
  EXPECT_EQ(p.Minute, 59);
  EXPECT_EQ(p.Second, 59);
  EXPECT_EQ(p.MSec, 999);
}

// Days are numbered from Monday as 1 to Sunday as 7, as the 2013-03-02 to 2013-03-04 cases show.
TEST(DateTime, WeekdayStartsOnMonday) {
  EXPECT_EQ(DayOfTheWeek(EncodeDate(2013, 3, 4)), 1);  // a Monday
  EXPECT_EQ(DayOfTheWeek(EncodeDate(2013, 3, 2)), 6);
  EXPECT_EQ(DayOfTheWeek(EncodeDate(2013, 3, 3)), 7);
  EXPECT_EQ(DayOfTheWeek(0), 6);  // 1899-12-30 was a Saturday
}

TEST(DateTime, FixedTextFormRoundTrips) {
  EXPECT_EQ(DateTimeToText(EncodeDateTime(2013, 3, 2, 9, 5, 7)), "2013-03-02 09:05:07");
  EXPECT_EQ(DateTimeToText(EncodeDate(2013, 3, 2)), "2013-03-02");
  // Short years keep four digits; a time of milliseconds alone still shows the time; the
  // special values the snapshot writes (a folder, a missing side, an untrusted record).
  EXPECT_EQ(DateTimeToText(EncodeDateTime(7, 1, 2, 23, 59, 59)), "0007-01-02 23:59:59");
  EXPECT_EQ(DateTimeToText(EncodeDateTime(2020, 1, 1, 0, 0, 0, 500)), "2020-01-01 00:00:00");
  EXPECT_EQ(DateTimeToText(0.0), "1899-12-30");
  EXPECT_EQ(DateTimeToText(-1.0), "1899-12-29");
  EXPECT_EQ(DateTimeToText(-2.0), "1899-12-28");
  EXPECT_EQ(DateTimeToText(EncodeDateTime(9999, 12, 31, 12, 0, 0)), "9999-12-31 12:00:00");
  TDateTime dt = 0;
  ASSERT_TRUE(TryTextToDateTime("2013-03-02 09:05:07", dt));
  EXPECT_EQ(dt, EncodeDateTime(2013, 3, 2, 9, 5, 7));
  ASSERT_TRUE(TryTextToDateTime("2013-03-02", dt));
  EXPECT_EQ(dt, EncodeDate(2013, 3, 2));
  ASSERT_TRUE(TryTextToDateTime("2013-03-02 14:05", dt));
  EXPECT_EQ(dt, EncodeDateTime(2013, 3, 2, 14, 5, 0));
  // The date alone and minutes without seconds parse. These fail: a one-digit month, day 30 of
  // February, a "T" separator, hour 25 and text after the time.
  for (const char* bad : {"", "2013-3-2", "2013-02-30", "2013-03-02T09:05:07", "yesterday",
                          "2013-03-02 25:00:00", "2013-03-02 09:05:07 x"}) {
    EXPECT_FALSE(TryTextToDateTime(bad, dt)) << bad;
  }
}

TEST(DateTime, PictureFormatting) {
  const TDateTime dt = EncodeDateTime(2013, 3, 2, 14, 5, 9, 42);
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh-nn-ss", dt), "2013-03-02 14-05-09");
  // "nn" and "n" are minutes, because "mm" is the month. The single letters drop the zero padding,
  // and "zzz" pads the milliseconds to three digits.
  EXPECT_EQ(FormatDateTime("yy/m/d h:n:s.zzz", dt), "13/3/2 14:5:9.042");
}

TEST(DateTime, UnixConversionAppliesOffset) {
  EXPECT_EQ(UnixToDateTime(0, 0, 0), 25569);
  // 1362233107 is 15766 whole days (41335 - 25569) plus 50707 seconds, which is 14:05:07 UTC. An
  // offset of 3600 moves the result to 15:05:07.
  EXPECT_EQ(DateTimeToText(UnixToDateTime(1362233107, 0, 3600)), "2013-03-02 15:05:07");
  EXPECT_EQ(MilliSecondsBetween(EncodeDate(2013, 3, 2), EncodeDateTime(2013, 3, 2, 0, 0, 1, 500)), 1500);
}

TEST(DateTime, IncMonthClampsTheDay) {
  // The 31st has no February counterpart in 2013, so the day drops to the 28th. Steps across
  // December and January carry the year.
  EXPECT_EQ(IncMonth(EncodeDate(2013, 1, 31), 1), EncodeDate(2013, 2, 28));
  EXPECT_EQ(IncMonth(EncodeDate(2013, 12, 15), 1), EncodeDate(2014, 1, 15));
  EXPECT_EQ(IncMonth(EncodeDate(2013, 1, 15), -1), EncodeDate(2012, 12, 15));
}
