// TScheduleItem: one schedule of a task (daily, weekly, monthly, one time, every n
// minutes) and the computation of its next run. Items are owned by their task's
// ScheduleItems list; AttachedTask is a back reference, never owned.
// Not locked: read and written on the thread that loads, saves or edits the task.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "libs/base/DateTime.h"
#include "libs/base/TaskTypes.h"

class TTask;

class TScheduleItem {
 public:
  // Construction values: every kind off, start times now, one-time day today.
  explicit TScheduleItem(TTask* attachedTask = nullptr);

  // At least one kind is switched on.
  bool Scheduled() const;
  // Scheduled and switched on.
  bool Enabled() const { return Scheduled() && FEnabled; }
  void SetEnabled(bool value) { FEnabled = value; }
  bool MinuteIntervalEnabled() const { return FMinuteIntervalEnabled; }
  // Also restarts the interval count from now (whole minute).
  void SetMinuteIntervalEnabled(bool value);

  // The next run after curTime (milliseconds cut), or 0 when no kind gives one.
  // Sets EventType to the kind that produced it; among equal candidates the
  // earlier kind (daily, weekly, monthly, one time, interval) wins.
  TDateTime GetNextSync(TDateTime curTime);
  // Display text of the next run as seen at curTime ("10:00 Today", ...).
  std::string GetNextSyncString(TDateTime curTime);

  std::string ID;
  bool DailyEnabled = false;
  TDateTime DailyStartTime = 0;
  bool WeeklyEnabled = false;
  TDateTime WeeklyStartTime = 0;
  bool WeeklyMonday = false, WeeklyTuesday = false, WeeklyWednesday = false,
       WeeklyThursday = false, WeeklyFriday = false, WeeklySaturday = false,
       WeeklySunday = false;
  bool MonthlyEnabled = false;
  TDateTime MonthlyStartTime = 0;
  int MonthlyStartDay = 0;
  bool OneTimeEnabled = false;
  TDateTime OneTimeStartTime = 0;
  TDateTime OneTimeStartDay = 0;
  int MinuteInterval = 0;
  TDateTime LastMinuteInterval = 0;
  bool AutoShutdown = false;
  bool MarkForDelete = false;
  TTask* AttachedTask = nullptr;
  std::string LastSyncString;
  TEventType EventType = etNone;

 private:
  bool WeekdaySelected(int day) const;  // 1 = Monday ... 7 = Sunday

  bool FEnabled = false;
  bool FMinuteIntervalEnabled = false;
};

// The date-time with its seconds and milliseconds set to 0.
TDateTime TruncToMinute(TDateTime dt);

using TScheduleItemList = std::vector<std::unique_ptr<TScheduleItem>>;
