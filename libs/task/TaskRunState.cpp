#include "libs/task/TaskRunState.h"

#include "libs/config/Config.h"
#include "libs/config/Debug.h"
#include "libs/utils/FileUtils.h"
#include "platform/Spawn.h"
#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/RunLock.h"

namespace {

std::string RunLockFolder() { return TConfig::GetInstance()->ConfigFolder() + "Run/"; }

}  // namespace

std::string TaskRunLockFile(const std::string& id) {
  const std::string folder = RunLockFolder();
  platform::ForceFolders(folder, nullptr, 0700);
  return folder + id + ".lock";
}

// Polled every millisecond by a headless run: only tests the lock, creates nothing (a
// missing folder or file holds no lock).
bool IsTaskRunning(const std::string& id) { return platform::IsRunLockHeld(RunLockFolder() + id + ".lock"); }

std::string TaskStopFile(const std::string& id) { return TConfig::GetInstance()->ConfigFolder() + id + "_STOP"; }

// An own file of the configuration folder: a link at its name is replaced, not followed.
bool RequestTaskStop(const std::string& id) { return platform::ReplaceOwnFile(TaskStopFile(id), ""); }

namespace {

std::vector<std::string> TaskProcessArguments(const std::string& id, TRunningMode mode, int32_t appHandle) {
  // The brindle beside this program; the arguments travel as a vector, never through a shell.
  return {AppFilePath("brindle"), "/type=1", "/id=" + id, "/mode=" + std::to_string(static_cast<int>(mode)),
          "/apphandle=" + std::to_string(appHandle),
          std::string("/debug=") + (TDebug::GetInstance()->DebugMode() ? "1" : "0")};
}

}  // namespace

int StartTaskProcess(const std::string& id, TRunningMode mode, int32_t appHandle, pid_t& pid,
                     const std::vector<std::string>& extraSwitches) {
  // Hidden: no terminal of ours, and its output goes nowhere (it reports elsewhere).
  platform::TSpawnOptions options;
  options.NewSession = true;
  std::vector<std::string> args = TaskProcessArguments(id, mode, appHandle);
  args.insert(args.end(), extraSwitches.begin(), extraSwitches.end());
  return platform::SpawnProcess(args, options, pid);
}

bool RunTaskProcess(const std::string& id, TRunningMode mode, int32_t appHandle, bool wait) {
  if (!wait) return platform::SpawnDetached(TaskProcessArguments(id, mode, appHandle)) == 0;
  pid_t pid = 0;
  if (StartTaskProcess(id, mode, appHandle, pid) != 0) return false;
  int exitCode = 0;
  platform::WaitForProcess(pid, -1, exitCode);
  return true;
}
