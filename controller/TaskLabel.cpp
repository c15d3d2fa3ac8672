/*
 * Formats a task as task ID ("Name") for messages, and throws kExitAlreadyRunning when
 * IsTaskRunning reports the task as running.
 */
#include "controller/TaskLabel.h"

#include "controller/ExitStatus.h"
#include "libs/task/Task.h"
#include "libs/task/TaskRunState.h"

std::string TaskLabel(const TTask& task) { return "task " + task.ID() + " (\"" + task.Name + "\")"; }

void RefuseRunningTask(const TTask& task) {
  if (IsTaskRunning(task.ID())) throw TControllerError(kExitAlreadyRunning, TaskLabel(task) + " is already running");
}
