// The run-tasks job: other tasks of the group, each run headless in its own brindle
// process, one after another.
#include <set>
#include <string>
#include <vector>

#include "libs/base/StrUtils.h"
#include "libs/config/Debug.h"
#include "libs/res/ResFormat.h"
#include "libs/task/AdditionalJob.h"
#include "libs/task/Task.h"
#include "libs/task/TaskGroup.h"
#include "libs/task/TaskRunState.h"
#include "platform/Spawn.h"
#include "platform/SystemError.h"

namespace {

// After a stop, the request is repeated this often while the task's process lives: a
// request written while that process was still starting may have been cleared by it.
constexpr int kStopRepeatMs = 1000;

std::vector<std::string> TaskNames(const std::string& list) {
  std::vector<std::string> names;
  for (const std::string& part : SplitString(list, ";")) {
    std::string name = Trim(part);
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

// True when the run-tasks jobs of `from` (before and after its runs, enabled ones), or
// of the tasks they name, lead to the task `id`.
bool LeadsTo(const TTaskGroup& group, TTask& from, const std::string& id) {
  std::set<std::string> seen{from.ID()};
  std::vector<TTask*> pending{&from};
  while (!pending.empty()) {
    TTask* task = pending.back();
    pending.pop_back();
    for (const TAdditionalJobList* list : {&task->JobsBeforeRun, &task->JobsAfterRun}) {
      for (const auto& job : *list) {
        if (!job->Enabled || job->JobType() != jtRunTask) continue;
        for (const std::string& name : TaskNames(job->ExeName)) {
          TTask* next = group.FindTask(name);
          if (!next) continue;
          if (next->ID() == id) return true;
          if (seen.insert(next->ID()).second) pending.push_back(next);
        }
      }
    }
  }
  return false;
}

}  // namespace

void TJobRunTask::Execute(TTask& mainTask, const TJobItemPaths*) {
  if (mainTask.RunningType() == rtPreview) return;  // a preview starts nothing
  auto report = [&](const std::string& line) {
    mainTask.AdditionalInfos.push_back(line);
    DebugWrite(line);
  };
  TTaskGroup* group = GetTaskGroup();
  TStopWake wake(*this);
  for (const std::string& name : TaskNames(ExeName)) {
    if (Stopped) break;
    TTask* task = group->FindTask(name);
    if (!task) {
      DebugWrite("Run tasks: no task \"" + name + "\" in the group");
      continue;
    }
    // A task that runs itself, or that another task would run back, would start runs
    // without end (each waiting for the next).
    if (task->ID() == mainTask.ID()) {
      report(ResFormat("RunTaskSelf", {Desc(), name}));
      continue;
    }
    if (LeadsTo(*group, *task, mainTask.ID())) {
      report(ResFormat("RunTaskCycle", {Desc(), task->Name}));
      continue;
    }
    const std::string id = task->ID();
    mainTask.StateDesc = ResFormat("RunningTask", {task->Name});
    mainTask.SetStatus(tsExecuteJob);
    pid_t pid = 0;
    if (const int rc = StartTaskProcess(id, rmManually, 0, pid)) {
      report(ResFormat("ActionFailed", {Desc(), platform::SystemErrorText(rc)}));
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(FCurrentLock);
      FCurrentTask = id;
    }
    if (Stopped && IsTaskRunning(id)) RequestTaskStop(id);
    platform::TWaitWatch watch;
    watch.WakeFd = wake.Fd();
    int exitCode = 0;
    for (;;) {
      // Without a stop the wait has no limit (the task ends when it is done); after a
      // stop the request is renewed until the task's process has ended.
      const platform::TWaitResult r = platform::WaitForChild(pid, Stopped ? kStopRepeatMs : -1, exitCode, watch);
      if (r == platform::TWaitResult::Ended || r == platform::TWaitResult::Failed) break;
      if (r == platform::TWaitResult::Woken) watch.WakeFd = -1;  // it stays readable
      if (IsTaskRunning(id)) RequestTaskStop(id);
    }
    {
      std::lock_guard<std::mutex> lock(FCurrentLock);
      FCurrentTask.clear();
    }
  }
}

void TJobRunTask::Stop() {
  Stopped = true;
  std::string current;
  {
    std::lock_guard<std::mutex> lock(FCurrentLock);
    current = FCurrentTask;
  }
  if (!current.empty() && IsTaskRunning(current)) RequestTaskStop(current);
  TAdditionalJob::Stop();
}
