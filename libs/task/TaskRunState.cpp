#include "libs/task/TaskRunState.h"

#include "libs/config/Config.h"
#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/RunLock.h"

std::string TaskRunLockFile(const std::string& id) {
  const std::string folder = TConfig::GetInstance()->ConfigFolder() + "Run/";
  platform::ForceFolders(folder, nullptr, 0700);
  return folder + id + ".lock";
}

bool IsTaskRunning(const std::string& id) { return platform::IsRunLockHeld(TaskRunLockFile(id)); }

bool RequestTaskStop(const std::string& id) {
  return platform::WriteFileAtomic(TConfig::GetInstance()->ConfigFolder() + id + "_STOP", "");
}
