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

bool RequestTaskStop(const std::string& id) {
  return platform::WriteFileAtomic(TConfig::GetInstance()->ConfigFolder() + id + "_STOP", "");
}

bool RunTaskProcess(const std::string& id, TRunningMode mode, int32_t appHandle, bool wait) {
  // The brindle beside this program; the arguments travel as a vector, never through a shell.
  const std::vector<std::string> argv = {
      AppFilePath("brindle"), "/type=1", "/id=" + id, "/mode=" + std::to_string(static_cast<int>(mode)),
      "/apphandle=" + std::to_string(appHandle), std::string("/debug=") + (TDebug::GetInstance()->DebugMode() ? "1" : "0")};
  if (!wait) return platform::SpawnDetached(argv) == 0;
  pid_t pid = 0;
  if (platform::SpawnProcess(argv, {}, pid) != 0) return false;
  int exitCode = 0;
  platform::WaitForProcess(pid, -1, exitCode);
  return true;
}
