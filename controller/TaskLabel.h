// How the run commands name a task in what they print: task 0007 ("Photos"); and their
// common refusal of a task that runs in another process.
#pragma once

#include <string>

class TTask;

std::string TaskLabel(const TTask& task);
// Throws TControllerError(kExitAlreadyRunning) while any process runs the task.
void RefuseRunningTask(const TTask& task);
