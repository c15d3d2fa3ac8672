#include "libs/task/ScheduleItem.h"

#include <algorithm>

#include "libs/res/Res.h"
#include "libs/utils/AppUtils.h"

namespace {

// Time-of-day and date-time comparisons treat values less than a millisecond apart
// as equal, so that a start time read back from text matches the clock's minute.
bool Later(TDateTime a, TDateTime b) { return MilliSecondsBetween(b, a) >= 1; }
bool TimeOfDayLater(TDateTime a, TDateTime b) { return Later(TimeOf(a), TimeOf(b)); }

// The time of day of `timeSource` on the date of `dateSource`.
TDateTime TimeOnDate(TDateTime timeSource, TDateTime dateSource) {
  return DateOf(dateSource) + TimeOf(timeSource);
}

TDateTime CutMilliseconds(TDateTime dt) {
  if (dt == 0) return 0;
  TDateParts p = DecodeDateTime(dt);
  return EncodeDateTime(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, 0);
}

}  // namespace

TDateTime TruncToMinute(TDateTime dt) {
  TDateParts p = DecodeDateTime(dt);
  return EncodeDateTime(p.Year, p.Month, p.Day, p.Hour, p.Minute, 0, 0);
}

TScheduleItem::TScheduleItem(TTask* attachedTask)
    : ID(NewGUIDString()), AttachedTask(attachedTask) {
  const TDateTime now = Now();
  DailyStartTime = WeeklyStartTime = MonthlyStartTime = OneTimeStartTime = now;
  OneTimeStartDay = DateOf(now);
  LastMinuteInterval = TruncToMinute(now);
}

bool TScheduleItem::Scheduled() const {
  return DailyEnabled || WeeklyEnabled || MonthlyEnabled || OneTimeEnabled ||
         FMinuteIntervalEnabled;
}

void TScheduleItem::SetMinuteIntervalEnabled(bool value) {
  FMinuteIntervalEnabled = value;
  LastMinuteInterval = TruncToMinute(Now());
}

bool TScheduleItem::WeekdaySelected(int day) const {
  switch (day) {
    case 1: return WeeklyMonday;
    case 2: return WeeklyTuesday;
    case 3: return WeeklyWednesday;
    case 4: return WeeklyThursday;
    case 5: return WeeklyFriday;
    case 6: return WeeklySaturday;
    case 7: return WeeklySunday;
    default: return false;
  }
}

TDateTime TScheduleItem::GetNextSync(TDateTime curTime) {
  TDateTime result = 0;
  EventType = etNone;
  auto offer = [&](TDateTime candidate) {
    if (result == 0 || Later(result, candidate)) {
      result = candidate;
      return true;
    }
    return false;
  };

  if (DailyEnabled) {
    TDateTime day = DateOf(curTime);
    if (TimeOfDayLater(curTime, DailyStartTime)) day += 1;
    offer(TimeOnDate(DailyStartTime, day));
  }

  if (WeeklyEnabled) {
    const int today = DayOfTheWeek(curTime);
    int offset = -1;
    for (int d = today; d <= 7 && offset < 0; ++d) {
      if (!WeekdaySelected(d)) continue;
      if (d == today && !TimeOfDayLater(WeeklyStartTime, curTime)) continue;
      offset = d - today;
    }
    for (int d = 1; d <= 7 && offset < 0; ++d)
      if (WeekdaySelected(d)) offset = d - today + 7;
    if (offset >= 0) offer(TimeOnDate(WeeklyStartTime, DateOf(curTime) + offset));
  }

  // A day beyond the month's length means the month's last day. The lowered day
  // applies to this computation only: the user's setting (say the 31st) must
  // survive February. A month whose day has passed moves to the same day of the
  // next month (clamped to its length), never past it.
  if (MonthlyEnabled && MonthlyStartDay >= 1) {
    const TDateParts p = DecodeDateTime(curTime);
    const int length = DaysInMonth(p.Year, p.Month);
    const int day = std::min(MonthlyStartDay, length);
    TDateTime date;
    if (day > p.Day || (day == p.Day && TimeOfDayLater(MonthlyStartTime, curTime))) {
      date = EncodeDate(p.Year, p.Month, day);
    } else {
      const int year = p.Month == 12 ? p.Year + 1 : p.Year;
      const int month = p.Month == 12 ? 1 : p.Month + 1;
      date = EncodeDate(year, month, std::min(MonthlyStartDay, DaysInMonth(year, month)));
    }
    offer(TimeOnDate(MonthlyStartTime, date));
  }

  if (OneTimeEnabled) {
    const TDateTime at = TimeOnDate(OneTimeStartTime, OneTimeStartDay);
    if (Later(at, curTime)) offer(at);
  }

  if (FMinuteIntervalEnabled && MinuteInterval > 0) {
    if (offer(LastMinuteInterval + MinuteInterval * 60.0 / SecsPerDay)) EventType = etMinuteInteval;
  }

  return CutMilliseconds(result);
}

std::string TScheduleItem::GetNextSyncString(TDateTime curTime) {
  const TDateTime next = GetNextSync(curTime);
  if (next == 0) return ResString("siNotScheduled");
  if (!Enabled()) return ResString("siDisabled");
  const std::string time = FormatDateTime("hh:nn", next);
  const std::string full = FormatDateTime("yyyy-mm-dd", next) + " " + time;
  // Days are counted from the moment asked about (not the clock), so the text for a
  // given moment is always the same.
  const double days = DateOf(next) - DateOf(curTime);
  if (days == 0) return time + ResString("siToday");
  if (days == 1) return time + ResString("siTomorrow");
  if (days == 2) return time + ResString("siAfterTomorrow");
  if (DayOfTheWeek(next) == 7) return full + ResString("siWeekend");
  const TDateTime endOfWeek = DateOf(curTime) + (8 - DayOfTheWeek(curTime)) - 1 / MSecsPerDay;
  if (next > endOfWeek) return full + ResString("siNextWeek");
  return full;
}
