// A task's schedule in words and its next run, for list, show and schedule.
#pragma once

#include <string>

#include "libs/base/DateTime.h"

class TTask;
class TScheduleItem;

// "daily at 10:00", "weekly on Mon, Fri at 08:00", "monthly on day 5 at 09:30",
// "once on 2027-01-31 at 12:00", "every 30 minutes"; kinds joined with "; ";
// "not scheduled" when none is on.
std::string ScheduleItemWords(const TScheduleItem& item);
// The earliest next run of the task's switched-on items after `now`; 0 when none.
TDateTime NextScheduledRun(TTask& task, TDateTime now);
// "yyyy-mm-dd hh:nn" of a next run; "real-time" or "-" when there is none.
std::string NextRunText(TTask& task, TDateTime now);
