#include "preview/BrindleMain.h"

#include <cstdio>
#include <exception>
#include <string>

#include "libs/base/MainThread.h"
#include "libs/config/Config.h"
#include "libs/config/Debug.h"
#include "libs/config/ParamParser.h"
#include "libs/res/Res.h"
#include "libs/task/Task.h"
#include "libs/utils/FolderDisplay.h"
#include "platform/Folders.h"
#include "preview/HandleSwitch.h"
#include "preview/PreviewMain.h"
#include "preview/TaskRunner.h"

namespace {

struct TBrindleSwitches {
  int32_t Type = 0;
  uint8_t Mode = 0;  // kept in 8 bits, as the running mode is
  std::string ID;
  platform::TEndpointHandle AppHandle = 0;
  bool Debug = false;
  bool Stats = false;  // the controller wants item and byte counts with the progress
};

TBrindleSwitches ReadSwitches(const std::vector<std::string>& args) {
  TParamParser parser;
  parser.Parse(CommandLineText(args));
  TBrindleSwitches s;
  s.Type = parser.GetInteger("type");
  s.Mode = static_cast<uint8_t>(parser.GetInteger("mode"));
  s.ID = parser.GetString("id");
  s.AppHandle = HandleSwitch(parser, "apphandle");
  s.Debug = parser.GetBoolean("debug");
  s.Stats = parser.GetBoolean("stats");
  return s;
}

// Task identifiers are decimal numbers; anything else would let the command line name a
// file outside the task-group folder.
bool IsTaskID(const std::string& id) {
  if (id.empty() || id.size() > 18) return false;
  for (char c : id)
    if (c < '0' || c > '9') return false;
  return true;
}

// The task runner reports the run to the controlling program. Reset clears every
// subscription, so this follows it.
void SubscribeRunner(TTask& task, TTaskRunner& runner) {
  task.Notifier.Add("OnTaskStatusChanged").Add([&runner](void* sender) { runner.OnTaskStatusChanged(sender); });
  task.Notifier.Add("OnPercentChanged").Add([&runner](void* sender) { runner.OnPercentChanged(sender); });
}

void LoadConfiguration(TConfig* config) {
  if (!config->Load())
    std::fprintf(stderr, "brindle: configuration: %s (defaults used)\n",
                 config->LoadError().c_str());
}

// The headless run: load the task, run it to its end while serving the worker threads'
// calls and polling the stop file, then clean up. Results reach the controller only
// through the task runner; the exit code is 0 in every case.
void RunHeadless(const TBrindleSwitches& s) {
  if (!IsTaskID(s.ID)) {
    std::fprintf(stderr, "brindle: \"%s\" is not a task identifier; nothing to run\n", s.ID.c_str());
    return;
  }
  // Made before the task and so freed after it: the task is freed first.
  TTaskRunner runner;
  TTask task;
  task.SetID(s.ID);
  if (!task.Load()) {
    std::fprintf(stderr, "brindle: task %s not loaded: %s\n", task.ID().c_str(),
                 FolderDisplayText(task.LoadError()).c_str());
    return;
  }
  if (task.IsRunning()) return;  // another process runs it: touch nothing
  runner.Task = &task;
  runner.MainFormHandle = static_cast<platform::TEndpointHandle>(s.AppHandle);
  runner.PostStatistics = s.Stats;

  LoadConfiguration(TConfig::GetInstance());
  if (s.Debug) TDebug::GetInstance()->SetDebugFile("debug.txt");

  task.Reset(rtRun);  // clears every subscription, so subscribers come after it
  SubscribeRunner(task, runner);
  task.RunningMode = static_cast<TRunningMode>(s.Mode);
  task.Run();

  const std::string stopFile = task.StopFileName();
  while (task.IsRunning()) {
    if (platform::FileExists(stopFile)) {
      platform::DeleteFileIfExists(stopFile);
      task.Stop();
    }
    MainThread::WaitAndProcess(1);
  }
  // The reset waits for the check thread's last calls, serving them meanwhile.
  task.Reset(rtRun);
  task.Reset(rtPreview);
}


}  // namespace

int BrindleMain(const std::vector<std::string>& args) {
  MainThread::SetCurrentAsMain();
  try {
    const TBrindleSwitches s = ReadSwitches(args);
    if (s.Type == 1)
      RunHeadless(s);
    else
      RunPreviewWindow(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brindle: %s\n", e.what());
  }
  // Clean-up always runs; the exit code is 0 in every case (results travel elsewhere).
  TRes::FreeInstance();
  TDebug::FreeInstance();
  TConfig::FreeInstance();
  return 0;
}
