// What the scheduler keeps of one task: its identity, its schedule items and event
// triggers, its real-time settings and its expanded folders. Made from the task's own
// loader (TTask::Load) and kept small: the task object is freed at once, so a service
// with a thousand tasks holds a thousand of these, not a thousand tasks.
// Used on the scheduler's thread only.
#pragma once

#include <string>
#include <vector>

#include "libs/base/DateTime.h"
#include "libs/task/ScheduleFile.h"
#include "libs/task/ScheduleItem.h"

struct TScheduledTask {
  std::string ID;
  std::string Name;
  TScheduleItemList Items;  // AttachedTask is null: the task object is gone
  TScheduleEvents Events;
  bool RealtimeEnabled = false;
  int RealtimeDelayMs = 500;
  std::vector<std::string> SourceFolders;  // expanded; local folders only
  std::vector<std::string> TargetFolders;  // expanded (URLs included)

  // Scheduler state.
  TDateTime NextDue = 0;                // 0 = nothing scheduled
  const TScheduleItem* DueItem = nullptr;  // the item that gives NextDue
};

// Loads task `id` through the task's loader. False with `error` when the task file is
// missing or does not load. Needs the configuration singleton (the scheduler's thread).
bool LoadScheduledTask(const std::string& id, TScheduledTask& out, std::string& error);

// True when `path` names a remote folder (ftp://, ftps://, sftp://).
bool IsRemoteFolder(const std::string& path);
