// What every command works with: the configuration folder (given by --config or found as
// the engine finds it), the tasks of its task-group folder, and the checks that turn a
// folder this user may not read or change into one clear error before anything is done.
// One per process, made by the main routine; main thread only.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

class TConfig;
class TTask;
class TTaskGroup;

class TCommandContext {
 public:
  TCommandContext();
  ~TCommandContext();

  // The configuration, loaded (config.ini) on first use. Throws TControllerError when the
  // configuration folder cannot be found or made.
  TConfig& Config();
  // The configuration folder, ending with "/".
  std::string ConfigFolder();

  // Throws TControllerError(kExitNoPermission) unless the task-group folder can be read.
  void RequireReadable();
  // Throws TControllerError(kExitNoPermission) unless the folders that hold a task's
  // files (task, schedule, activity) can be changed. Commands that change a task call it
  // before they change anything, so a refusal leaves no partial task files.
  void RequireWritable();

  // The tasks of the task-group folder, loaded (after RequireReadable) on first use.
  TTaskGroup& Tasks();
  // The task with that identifier or name. Throws TControllerError(kExitUnknownTask).
  TTask& FindTask(const std::string& nameOrID);

  // Saves `task` through its own Save. On failure throws TControllerError(kExitFailure);
  // a task that `created` is then removed again, so no partial files stay behind.
  void SaveTask(TTask& task, bool created);

  // Standard output, where every command writes its result.
  void Print(const std::string& text);

 private:
  void RequireTaskFilesReadable();

  bool FConfigLoaded = false;
  std::unique_ptr<TTaskGroup> FTasks;
};
