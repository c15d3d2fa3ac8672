/*
 * Turns a task's schedule items into readable phrases and finds the earliest upcoming run among
 * its enabled items. NextRunText builds on NextScheduledRun and falls back to the task's real-time
 * flag when no item gives a time.
 */
#include "controller/ScheduleText.h"

#include <vector>

#include "libs/base/StrUtils.h"
#include "libs/task/ScheduleItem.h"
#include "libs/task/Task.h"

namespace {

std::string Clock(TDateTime t) { return FormatDateTime("hh:nn", t); }

}  // namespace

// Each switched-on kind adds its own phrase, so one item can read "daily at 10:00; every 30
// minutes". A weekly item with no day ticked is still listed, as "weekly on no day at ...".
std::string ScheduleItemWords(const TScheduleItem& item) {
  std::vector<std::string> kinds;
  if (item.DailyEnabled) kinds.push_back("daily at " + Clock(item.DailyStartTime));
  if (item.WeeklyEnabled) {
    const bool days[] = {item.WeeklyMonday, item.WeeklyTuesday, item.WeeklyWednesday, item.WeeklyThursday,
                         item.WeeklyFriday, item.WeeklySaturday, item.WeeklySunday};
    static const char* const names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    std::vector<std::string> chosen;
    // Index d runs Monday to Sunday in both arrays, so days[d] and names[d] name the same weekday.
    for (int d = 0; d < 7; ++d)
      if (days[d]) chosen.push_back(names[d]);
    kinds.push_back("weekly on " + (chosen.empty() ? std::string("no day") : JoinStrings(chosen, ", ")) + " at " +
                    Clock(item.WeeklyStartTime));
  }
  if (item.MonthlyEnabled)
    kinds.push_back("monthly on day " + std::to_string(item.MonthlyStartDay) + " at " + Clock(item.MonthlyStartTime));
  if (item.OneTimeEnabled)
    kinds.push_back("once on " + FormatDateTime("yyyy-mm-dd", item.OneTimeStartDay) + " at " +
                    Clock(item.OneTimeStartTime));
  if (item.MinuteIntervalEnabled())
    kinds.push_back("every " + std::to_string(item.MinuteInterval) + " minute" + (item.MinuteInterval == 1 ? "" : "s"));
  return kinds.empty() ? "not scheduled" : JoinStrings(kinds, "; ");
}

TDateTime NextScheduledRun(TTask& task, TDateTime now) {
  TDateTime next = 0;
  for (auto& item : task.ScheduleItems) {
    if (!item->Enabled()) continue;
    const TDateTime t = item->GetNextSync(now);
    // A non-positive time from an item is skipped. next stays 0 until the first positive time
    // replaces it, and after that only an earlier time does: item times 5 then 3 leave 3.
    if (t > 0 && (next == 0 || t < next)) next = t;
  }
  return next;
}

std::string NextRunText(TTask& task, TDateTime now) {
  const TDateTime next = NextScheduledRun(task, now);
  if (next > 0) return FormatDateTime("yyyy-mm-dd hh:nn", next);
  // Reached only when no enabled item gives a positive time.
  return task.RealtimeEnabled ? "real-time" : "-";
}
