#include "libs/task/ScheduleItem.h"

#include <gtest/gtest.h>

#include "libs/res/Res.h"

namespace {

TDateTime At(int y, int mo, int d, int h, int mi, int s = 0) {
  return EncodeDateTime(y, mo, d, h, mi, s);
}

// An item with every kind off and fixed start times, so results never depend on
// the clock of the test machine.
TScheduleItem Quiet() {
  TScheduleItem item;
  item.DailyStartTime = item.WeeklyStartTime = item.MonthlyStartTime = item.OneTimeStartTime =
      EncodeTime(0, 0, 0);
  item.SetEnabled(true);
  return item;
}

}  // namespace

TEST(ScheduleItem, DailyTakesTodayUntilTheTimeHasPassed) {
  struct Case { TDateTime now, expected; } cases[] = {
      {At(2013, 3, 4, 9, 59), At(2013, 3, 4, 10, 0)},
      {At(2013, 3, 4, 10, 0), At(2013, 3, 4, 10, 0)},   // exactly the start time: today
      {At(2013, 3, 4, 10, 1), At(2013, 3, 5, 10, 0)},
      {At(2013, 12, 31, 23, 0), At(2014, 1, 1, 10, 0)},  // over the year's end
  };
  for (const auto& c : cases) {
    TScheduleItem item = Quiet();
    item.DailyEnabled = true;
    item.DailyStartTime = At(2000, 1, 1, 10, 0) + 0.4 / MSecsPerDay;  // within a millisecond
    EXPECT_EQ(DateTimeToText(item.GetNextSync(c.now)), DateTimeToText(c.expected))
        << DateTimeToText(c.now);
    EXPECT_EQ(item.EventType, etNone);
  }
}

TEST(ScheduleItem, WeeklySearchesTheRestOfTheWeekThenWrapsAround) {
  // 2013-03-04 is a Monday, 2013-03-10 a Sunday.
  struct Case {
    const char* days;  // selected weekdays, Monday first
    TDateTime now;
    TDateTime expected;  // 0 = no candidate
  } cases[] = {
      {"1000000", At(2013, 3, 4, 9, 0), At(2013, 3, 11, 8, 0)},   // today but past: next week
      {"1000000", At(2013, 3, 4, 7, 0), At(2013, 3, 4, 8, 0)},    // today, still ahead
      {"1000000", At(2013, 3, 10, 12, 0), At(2013, 3, 11, 8, 0)}, // asked on Sunday
      {"0010100", At(2013, 3, 4, 9, 0), At(2013, 3, 6, 8, 0)},    // first selected day ahead
      {"0010100", At(2013, 3, 8, 9, 0), At(2013, 3, 13, 8, 0)},   // Friday past: Wednesday
      {"0000001", At(2013, 3, 10, 8, 0), At(2013, 3, 17, 8, 0)},  // equal time is not later
      {"0000000", At(2013, 3, 4, 7, 0), 0},                       // no day: no candidate
  };
  for (const auto& c : cases) {
    TScheduleItem item = Quiet();
    item.WeeklyEnabled = true;
    item.WeeklyStartTime = At(1999, 5, 5, 8, 0);
    bool* flags[] = {&item.WeeklyMonday, &item.WeeklyTuesday, &item.WeeklyWednesday,
                     &item.WeeklyThursday, &item.WeeklyFriday, &item.WeeklySaturday,
                     &item.WeeklySunday};
    for (int i = 0; i < 7; ++i) *flags[i] = c.days[i] == '1';
    EXPECT_EQ(item.GetNextSync(c.now), c.expected) << c.days << " " << DateTimeToText(c.now);
  }
}

TEST(ScheduleItem, MonthlyClampsToTheMonthWithoutChangingTheSetting) {
  struct Case {
    int startDay;
    TDateTime now, expected;
  } cases[] = {
      {31, At(2013, 2, 10, 9, 0), At(2013, 2, 28, 6, 30)},   // non-leap February
      {31, At(2012, 2, 10, 9, 0), At(2012, 2, 29, 6, 30)},   // leap February
      {15, At(2013, 3, 15, 6, 0), At(2013, 3, 15, 6, 30)},   // today, still ahead
      {15, At(2013, 3, 15, 7, 0), At(2013, 4, 15, 6, 30)},   // today, past: next month
      {20, At(2013, 3, 15, 7, 0), At(2013, 3, 20, 6, 30)},   // later this month
      {10, At(2013, 3, 15, 7, 0), At(2013, 4, 10, 6, 30)},   // earlier: next month
      {10, At(2013, 12, 15, 7, 0), At(2014, 1, 10, 6, 30)},  // over the year's end
      {31, At(2013, 1, 31, 7, 0), At(2013, 2, 28, 6, 30)},   // never skips a short month
      {30, At(2013, 1, 31, 7, 0), At(2013, 2, 28, 6, 30)},
      {0, At(2013, 1, 31, 7, 0), 0},                          // no day chosen: no candidate
  };
  for (const auto& c : cases) {
    TScheduleItem item = Quiet();
    item.MonthlyEnabled = true;
    item.MonthlyStartDay = c.startDay;
    item.MonthlyStartTime = At(2001, 1, 1, 6, 30);
    EXPECT_EQ(item.GetNextSync(c.now), c.expected) << c.startDay << " " << DateTimeToText(c.now);
    EXPECT_EQ(item.MonthlyStartDay, c.startDay);
  }
}

TEST(ScheduleItem, OneTimeCountsOnlyWhenAhead) {
  TScheduleItem item = Quiet();
  item.OneTimeEnabled = true;
  item.OneTimeStartDay = EncodeDate(2013, 3, 5);
  item.OneTimeStartTime = At(2010, 1, 1, 14, 15);
  EXPECT_EQ(item.GetNextSync(At(2013, 3, 4, 9, 0)), At(2013, 3, 5, 14, 15));
  EXPECT_EQ(item.GetNextSync(At(2013, 3, 5, 14, 15)), 0);
  EXPECT_EQ(item.GetNextSync(At(2013, 3, 6, 0, 0)), 0);
}

TEST(ScheduleItem, EarliestCandidateWinsAndTiesKeepTheEarlierKind) {
  struct Case {
    int lastIntervalMinute;  // LastMinuteInterval = 17:xx
    TDateTime expected;
    TEventType type;
  } cases[] = {
      {0, At(2013, 3, 4, 17, 30), etMinuteInteval},  // interval 17:30 before daily 18:00
      {30, At(2013, 3, 4, 18, 0), etNone},            // both 18:00: daily wins
      {45, At(2013, 3, 4, 18, 0), etNone},            // daily earlier
  };
  for (const auto& c : cases) {
    TScheduleItem item = Quiet();
    item.DailyEnabled = true;
    item.DailyStartTime = At(2013, 1, 1, 18, 0);
    item.SetMinuteIntervalEnabled(true);
    item.MinuteInterval = 30;
    item.LastMinuteInterval = At(2013, 3, 4, 17, c.lastIntervalMinute);
    EXPECT_EQ(item.GetNextSync(At(2013, 3, 4, 16, 0)), c.expected) << c.lastIntervalMinute;
    EXPECT_EQ(item.EventType, c.type) << c.lastIntervalMinute;
  }
}

TEST(ScheduleItem, NothingEnabledGivesNoRun) {
  TScheduleItem item = Quiet();
  EXPECT_FALSE(item.Scheduled());
  EXPECT_FALSE(item.Enabled());
  EXPECT_EQ(item.GetNextSync(At(2013, 3, 4, 9, 0)), 0);
  item.SetMinuteIntervalEnabled(true);  // interval of 0 minutes gives nothing either
  EXPECT_TRUE(item.Scheduled());
  EXPECT_EQ(item.GetNextSync(At(2013, 3, 4, 9, 0)), 0);
}

TEST(ScheduleItem, ResultHasNoMilliseconds) {
  TScheduleItem item = Quiet();
  item.SetMinuteIntervalEnabled(true);
  item.MinuteInterval = 1;
  item.LastMinuteInterval = EncodeDateTime(2013, 3, 4, 9, 0, 5, 700);
  EXPECT_EQ(item.GetNextSync(At(2013, 3, 4, 8, 0)), At(2013, 3, 4, 9, 1, 5));
}

TEST(ScheduleItem, NextSyncTextSaysHowFarAway) {
  // Asked on Wednesday 2013-03-06 at 09:00.
  const TDateTime now = At(2013, 3, 6, 9, 0);
  struct Case {
    TDateTime oneTime;  // the one run of the item
    std::string text;
  } cases[] = {
      {At(2013, 3, 6, 18, 30), "18:30" + ResString("siToday")},
      {At(2013, 3, 7, 8, 0), "08:00" + ResString("siTomorrow")},
      {At(2013, 3, 8, 8, 0), "08:00" + ResString("siAfterTomorrow")},
      {At(2013, 3, 9, 8, 0), "2013-03-09 08:00"},                        // Saturday, this week
      {At(2013, 3, 10, 8, 0), "2013-03-10 08:00" + ResString("siWeekend")},  // Sunday
      {At(2013, 3, 12, 8, 0), "2013-03-12 08:00" + ResString("siNextWeek")},
      {At(2013, 3, 17, 8, 0), "2013-03-17 08:00" + ResString("siWeekend")},  // a later Sunday
      {At(2013, 3, 5, 8, 0), ResString("siNotScheduled")},                // in the past
  };
  for (const auto& c : cases) {
    TScheduleItem item = Quiet();
    item.OneTimeEnabled = true;
    item.OneTimeStartDay = DateOf(c.oneTime);
    item.OneTimeStartTime = c.oneTime;
    EXPECT_EQ(item.GetNextSyncString(now), c.text) << DateTimeToText(c.oneTime);
  }
  TScheduleItem off = Quiet();
  off.DailyEnabled = true;
  off.SetEnabled(false);
  EXPECT_EQ(off.GetNextSyncString(now), ResString("siDisabled"));
  EXPECT_FALSE(ResString("siToday").empty());
}

TEST(ScheduleItem, NewItemsHaveTheirOwnIdentifier) {
  TScheduleItem a, b;
  EXPECT_EQ(a.ID.size(), 38u);  // {8-4-4-4-12}
  EXPECT_EQ(a.ID.front(), '{');
  EXPECT_NE(a.ID, b.ID);
  EXPECT_FALSE(a.Enabled());
}
