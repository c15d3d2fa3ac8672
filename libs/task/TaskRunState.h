// Whether a task runs in some process, and asking it to stop. A running task holds
// the run lock ConfigFolder/Run/<id>.lock; a stop is requested by creating the empty
// file ConfigFolder/<id>_STOP, which the running process polls. Any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "libs/base/TaskTypes.h"

// The lock file of the task `id`.
std::string TaskRunLockFile(const std::string& id);
bool IsTaskRunning(const std::string& id);
// The stop-request file of the task `id`.
std::string TaskStopFile(const std::string& id);
// Creates the stop-request file; false when it cannot be created.
bool RequestTaskStop(const std::string& id);
// Starts a headless run of task `id` in a new brindle process (the one beside this
// program) and, with `wait`, waits for it to end. False when it could not be started.
bool RunTaskProcess(const std::string& id, TRunningMode mode, int32_t appHandle, bool wait);
// The start of RunTaskProcess: the new process in `pid` (the caller waits for it or
// releases it). `extraSwitches` are appended to its command line ("/stats=1").
// 0 or the errno of the failed start.
int StartTaskProcess(const std::string& id, TRunningMode mode, int32_t appHandle, pid_t& pid,
                     const std::vector<std::string>& extraSwitches = {});
