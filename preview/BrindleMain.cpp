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
#include "platform/Folders.h"

namespace {

struct TBrindleSwitches {
  int32_t Type = 0;
  uint8_t Mode = 0;  // kept in 8 bits, as the running mode is
  std::string ID;
  int32_t AppHandle = 0;
  bool Debug = false;
};

TBrindleSwitches ReadSwitches(const std::vector<std::string>& args) {
  TParamParser parser;
  parser.Parse(CommandLineText(args));
  TBrindleSwitches s;
  s.Type = parser.GetInteger("type");
  s.Mode = static_cast<uint8_t>(parser.GetInteger("mode"));
  s.ID = parser.GetString("id");
  s.AppHandle = parser.GetInteger("apphandle");
  s.Debug = parser.GetBoolean("debug");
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

std::string ModeText(uint8_t mode) {
  return mode < RunningModeTexts.size() ? RunningModeTexts[mode]
                                        : "unknown mode " + std::to_string(mode);
}

void LoadConfiguration(TConfig* config) {
  if (!config->Load())
    std::fprintf(stderr, "brindle: configuration: %s (defaults used)\n",
                 config->LoadError().c_str());
}

// Until the run lifecycle exists, a headless run loads what a run needs and says what
// would run.
void RunHeadless(const TBrindleSwitches& s) {
  TConfig* config = TConfig::GetInstance();
  if (!IsTaskID(s.ID)) {
    std::fprintf(stderr, "brindle: \"%s\" is not a task identifier; nothing to run\n",
                 s.ID.c_str());
    return;
  }
  TTask task;
  task.SetID(s.ID);
  const std::string taskFile = task.TaskFileName();
  const bool fileFound = platform::FileExists(taskFile);
  const bool haveTask = fileFound && task.Load();

  LoadConfiguration(config);
  if (s.Debug) TDebug::GetInstance()->SetDebugFile("debug.txt");
  DebugWrite("headless run requested for task " + s.ID);

  std::printf("brindle: headless run\n");
  std::printf("  configuration folder: %s\n", config->ConfigFolder().c_str());
  std::printf("  task file:            %s\n", taskFile.c_str());
  if (haveTask) {
    // Folder texts are expanded again now that the user's variables are loaded.
    task.TaskFolder.UpdateRealFolders();
    std::printf("  task name:            %s\n", task.Name.c_str());
    std::printf("  method:               %s\n", task.SyncMethod.Description().c_str());
    for (int i = 0; i < task.TaskFolder.FolderCount(); ++i)
      std::printf("  folder pair %d:        %s%s%s\n", i + 1,
                  task.TaskFolder.GetRealSourceFolder(i).c_str(), task.SyncMethod.Arrow().c_str(),
                  task.TaskFolder.GetRealTargetFolder(i).c_str());
  } else if (fileFound) {
    std::printf("  task not loaded:      %s\n", task.LoadError().c_str());
  } else {
    std::printf("  task file not found: nothing to run\n");
  }
  std::printf("  running mode:         %s\n", ModeText(s.Mode).c_str());
  std::printf("  controller window:    %s\n",
              s.AppHandle ? std::to_string(s.AppHandle).c_str() : "none");
  std::printf("  debug trace:          %s\n", TDebug::GetInstance()->DebugMode() ? "on" : "off");
  std::printf("  language:             %s\n", config->Language.c_str());
  if (haveTask) std::printf("  (synchronisation is not available yet; nothing was changed)\n");
  std::fflush(stdout);
}

void ShowPreview(const TBrindleSwitches& s) {
  LoadConfiguration(TConfig::GetInstance());
  std::printf("brindle: the preview window is not available yet (task \"%s\"); "
              "use /type=1 for a headless run\n",
              s.ID.c_str());
  std::fflush(stdout);
}

}  // namespace

int BrindleMain(const std::vector<std::string>& args) {
  MainThread::SetCurrentAsMain();
  try {
    const TBrindleSwitches s = ReadSwitches(args);
    if (s.Type == 1)
      RunHeadless(s);
    else
      ShowPreview(s);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brindle: %s\n", e.what());
  }
  // Clean-up always runs; the exit code is 0 in every case (results travel elsewhere).
  TRes::FreeInstance();
  TDebug::FreeInstance();
  TConfig::FreeInstance();
  return 0;
}
