// TTaskGroup: the tasks whose task files lie in the task-group folder, found by name or
// identifier, with new tasks, removal and a queue of tasks to run one after another.
// TRecentTaskGroup: the short list of recently used task-group folders.
//
// Ownership: the group owns its tasks (freed with it or on Load); the queue only refers
// to them. Threads: not locked; one thread uses a group at a time (GetTaskGroup's
// instance is used only by the scan thread of the run-tasks job).
#pragma once

#include <memory>
#include <string>
#include <vector>

class TTask;

class TTaskGroup {
 public:
  TTaskGroup();
  ~TTaskGroup();
  TTaskGroup(const TTaskGroup&) = delete;
  TTaskGroup& operator=(const TTaskGroup&) = delete;

  // (Re)reads every "*.task" file of the task-group folder; files that do not load
  // are skipped. Earlier task objects of the group are freed and the queue cleared.
  void Load();

  int Count() const { return static_cast<int>(FItems.size()); }
  TTask* Items(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }

  // A new task of the group with a free identifier (1000-9998) and the first free
  // default name; not saved (the caller saves it).
  TTask* NewTask();
  // "<NewTask text> n" for the smallest n >= 1 that no task carries.
  std::string NewTaskName();
  // Deletes the task's files, drops it from the group and the queue and frees it.
  // Returns the task now at its position, else the new last task, else null. A task
  // that is not in the group is left alone (null).
  TTask* RemoveTask(TTask* task);
  // The first task (group order) whose name or identifier equals `nameOrID` (ASCII
  // case ignored) or whose identifier has the number `nameOrID` ("7" finds 0007).
  TTask* FindTask(const std::string& nameOrID) const;
  // True when a task with another identifier than `selfID` is named `name`.
  bool FindDuplicatedName(const std::string& selfID, const std::string& name) const;

  bool PushTaskToQueue(const std::string& taskName);
  void PushAllTasksToQueue();
  // The next queued task, or null past the end (the position keeps advancing).
  TTask* NextTask();
  void ClearQueue();

  bool ScheduleEnabledLogoff() const;
  bool ScheduleEnabledShutdown() const;
  // True when any task of the group runs in some process.
  bool TaskIsRunning() const;
  // Asks every running task of the group to stop (its stop-request file).
  void StopAll();

 private:
  std::vector<std::unique_ptr<TTask>> FItems;
  std::vector<TTask*> FQueue;
  int FTaskIndex = -1;
};

// The process-wide group, created and loaded on first use; lives until the process ends.
TTaskGroup* GetTaskGroup();

class TRecentTaskGroup {
 public:
  static constexpr size_t MaxCount = 34;

  // Appends `group` unless it is listed already (ASCII case ignored); then drops the
  // oldest entries beyond MaxCount.
  void AddTaskGroup(const std::string& group);
  void ActivateTaskGroup(const std::string& group) { FActiveTaskGroup = group; }
  const std::string& ActiveTaskGroup() const { return FActiveTaskGroup; }

  std::vector<std::string> Items;  // oldest first

 private:
  std::string FActiveTaskGroup;
};
