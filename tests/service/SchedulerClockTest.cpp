/*
 * Tests TSchedulerClock. The test-clock text is a date-time, optionally followed by "*" and a
 * positive speed; an empty, zero, negative or non-numeric speed, a bad date or a non-date is
 * rejected. A test clock runs at its speed, and RealMsUntil turns a clock-time distance into real
 * milliseconds.
 */
#include "service/SchedulerClock.h"

#include <gtest/gtest.h>

TEST(SchedulerClockTest, ParsesTheTestClockText) {
  struct {
    const char* Text;
    bool Ok;
    double Speed;
  } cases[] = {
      {"2026-03-02 09:59:57", true, 1},  {"2026-03-02 09:59:57*30", true, 30},
      {"2026-03-02 09:59:57*0.5", true, 0.5}, {"2026-03-02 09:59:57*", false, 0},
      {"2026-03-02 09:59:57*0", false, 0},  {"2026-03-02 09:59:57*-2", false, 0},
      {"2026-03-02 09:59:57*fast", false, 0}, {"tomorrow", false, 0},
      {"2026-02-30 10:00:00", false, 0},
  };
  for (const auto& c : cases) {
    TDateTime start = 0;
    double speed = 0;
    EXPECT_EQ(TSchedulerClock::ParseTestClock(c.Text, start, speed), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(speed, c.Speed) << c.Text;
      EXPECT_EQ(DateTimeToText(start), std::string(c.Text).substr(0, 19));
    }
  }
}

TEST(SchedulerClockTest, TestClockRunsAtItsSpeedAndConvertsWaits) {
  const TDateTime start = EncodeDateTime(2026, 3, 2, 9, 59, 0);
  // Speed 60: each real second advances the clock by 60 seconds.
  TSchedulerClock clock(start, 60);  // a minute per real second
  EXPECT_GE(clock.Now(), start);
  EXPECT_LT(clock.Now(), start + 30.0 / SecsPerDay);  // far less than 30 s of clock time at once
  // 10:00:00 is 60 clock seconds ahead, which is 1000 real ms, less whatever real time has already
  // passed since construction. Hence the range above 500 and at most 1000.
  const int64_t ms = clock.RealMsUntil(EncodeDateTime(2026, 3, 2, 10, 0, 0));
  EXPECT_GT(ms, 500);
  EXPECT_LE(ms, 1000);
  // A target already in the past gives 0, not a negative wait.
  EXPECT_EQ(clock.RealMsUntil(start - 1), 0);
  TSchedulerClock system;
  EXPECT_FALSE(system.IsTestClock());
  EXPECT_LE(std::abs(MilliSecondsBetween(system.Now(), Now())), 1000);
}
