// The two task settings an item's derived properties read. Kept behind two functions so the
// item does not depend on the task's header (and tests can run items without a task).
// A null task reads as the defaults (TimeAccuracy 0, UseServer false).
#pragma once

class TTask;

int ItemTaskTimeAccuracy(const TTask* task);
bool ItemTaskUseServer(const TTask* task);
