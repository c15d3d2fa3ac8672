// Whether a task runs in some process, and asking it to stop. A running task holds
// the run lock ConfigFolder/Run/<id>.lock; a stop is requested by creating the empty
// file ConfigFolder/<id>_STOP, which the running process polls. Any thread.
#pragma once

#include <string>

// The lock file of the task `id`.
std::string TaskRunLockFile(const std::string& id);
bool IsTaskRunning(const std::string& id);
// Creates the stop-request file; false when it cannot be created.
bool RequestTaskStop(const std::string& id);
