#include "libs/compare/ItemTaskLink.h"

// TODO(task wiring): read TTask::TimeAccuracy and TTask::UseServer once libs/task/Task.h
// exists; until then every item reads the defaults.
int ItemTaskTimeAccuracy(const TTask* /*task*/) { return 0; }
bool ItemTaskUseServer(const TTask* /*task*/) { return false; }
