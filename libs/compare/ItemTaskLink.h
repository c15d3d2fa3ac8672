// The two task settings an item's derived properties read. The task derives from this, so
// they are the task's own members (TTask.TimeAccuracy, TTask.UseServer), while items reach
// them without knowing the task (and tests can run items without a task).
// A null link reads as the defaults (TimeAccuracy 0, UseServer false).
#pragma once

#include <cstdint>

struct TItemTaskLink {
  int32_t TimeAccuracy = 0;  // TimeAccuracy
  bool UseServer = false;    // UseServ
};

inline int ItemTaskTimeAccuracy(const TItemTaskLink* task) { return task ? task->TimeAccuracy : 0; }
inline bool ItemTaskUseServer(const TItemTaskLink* task) { return task && task->UseServer; }
