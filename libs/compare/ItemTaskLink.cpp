/*
 * Defines the TTask versions of the two settings; a null task reads as 0 and false.
 */
#include "libs/compare/ItemTaskLink.h"

#include "libs/task/Task.h"

int ItemTaskTimeAccuracy(const TTask* task) { return task ? task->TimeAccuracy : 0; }
bool ItemTaskUseServer(const TTask* task) { return task && task->UseServer; }
