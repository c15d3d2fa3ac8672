/*
 * Loads one task through the full task loader and copies into the small record only what
 * scheduling needs: schedule items, event triggers, real-time settings and the expanded source and
 * target folders. Remote sources are kept out of SourceFolders, which the scheduler hands to
 * real-time watching. Remote targets stay.
 */
#include "service/ScheduledTask.h"

#include "libs/base/StrUtils.h"
#include "libs/task/Task.h"
#include "platform/Folders.h"

bool IsRemoteFolder(const std::string& path) {
  return StartsText("ftp://", path) || StartsText("ftps://", path) || StartsText("sftp://", path);
}

bool LoadScheduledTask(const std::string& id, TScheduledTask& out, std::string& error) {
  TTask task;
  task.SetID(id);
  // A missing file is reported apart from a load failure, with its own text.
  if (!platform::FileExists(task.TaskFileName())) {
    error = "task file " + task.TaskFileName() + " is missing";
    return false;
  }
  if (!task.Load()) {
    error = task.LoadError().empty() ? "task " + task.ID() + " has no name" : task.LoadError();
    return false;
  }
  out.ID = task.ID();
  out.Name = task.Name;
  out.Items = std::move(task.ScheduleItems);
  // The items outlive the task object freed at return, so their back-pointer is cleared.
  for (auto& item : out.Items) item->AttachedTask = nullptr;
  out.Events.OnLogoff = task.ScheduleOnLogoff;
  out.Events.OnShutdown = task.ScheduleOnShutdown;
  out.Events.OnStartup = task.ScheduleOnStartup;
  out.Events.OnInsertion = task.ScheduleOnInsertion;
  out.RealtimeEnabled = task.RealtimeEnabled;
  // The task file stores the delay the user chose; a negative one means none.
  out.RealtimeDelayMs = task.RealTimeDelay < 0 ? 0 : task.RealTimeDelay;
  out.SourceFolders.clear();
  out.TargetFolders.clear();
  // Expands the folders before they are read.
  task.TaskFolder.UpdateRealFolders();
  for (int i = 0; i < task.TaskFolder.FolderCount(); ++i) {
    std::string source = task.TaskFolder.GetRealSourceFolder(i);
    if (!source.empty() && !IsRemoteFolder(source)) out.SourceFolders.push_back(source);
    const std::string target = task.TaskFolder.GetRealTargetFolder(i);
    if (!target.empty()) out.TargetFolders.push_back(target);
  }
  return true;
}
