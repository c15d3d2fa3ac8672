// The log settings a task file stores for its task log. The log writer builds on
// these fields, so `Task.LogFile.LogType` and friends read the same wherever used.
#pragma once

#include <cstdint>
#include <string>

#include "libs/task/TaskTypes.h"

struct TLogSettings {
  TLogType LogType = ltSingleLog;
  // Path pattern of the single log file.
  std::string LogFilePath = "%CONFIG_DIR%Logs/%TASKNAME%.log";
  // Folder of the per-run log files.
  std::string LogsFolder;
  bool OnlyLastSync = false;
  // Path of the last per-run log file written.
  std::string DynamicLogFilePath;
  bool SizeLimitation = true;
  // Limit of the single log file, KiB.
  int64_t LogFileSize = 1000;
};
