// The schedule file of a task (ScheduleFolder + task id, no extension): one section
// per schedule item, named by the item's ID, then the section "MiscOpts" with the
// task's event triggers. Also the one-time conversion of the older shared
// "schedule.ini". Called by the task's Load and Save, on that thread.
#pragma once

#include <functional>
#include <string>

#include "libs/task/ScheduleItem.h"

struct TScheduleEvents {
  bool OnLogoff = false;
  bool OnShutdown = false;
  bool OnStartup = false;
  bool OnInsertion = false;
};

// Replaces the content of `path` with the items and the events, in one atomic step
// (the file is never missing or half-written), private to the user (mode 0600).
// False with `error` set when the file could not be written.
bool WriteScheduleFile(const std::string& path, const TScheduleItemList& items,
                       const TScheduleEvents& events, bool realtimeEnabled,
                       std::string* error = nullptr);

// Empties `items` and `events` and fills them from `path`: every section other than
// "MiscOpts" becomes an enabled item attached to `task` (missing keys take their
// defaults, start times lose their seconds). With no item read, one new item is added.
void ReadScheduleFile(const std::string& path, TTask* task, TScheduleItemList& items,
                      TScheduleEvents& events);

// When `configFolder` has no "Schedule" folder yet and holds "schedule.ini", copies each
// section of it into the schedule file of its task (through `scheduleFolder`, which
// creates the folder) and renames "schedule.ini" to "schedule(Converted).ini". True
// when a conversion took place. Sections whose ID is not a plain file name are skipped.
bool ConvertLegacySchedules(const std::string& configFolder,
                            const std::function<std::string()>& scheduleFolder);
