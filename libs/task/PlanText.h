// The plan of a run as a user reads it: the items something will happen to, each with its
// action in words and its path as shown to anyone (FolderDisplayText); the controller's plan
// command. Read after planning, on the thread that owns the task.
#pragma once

#include <string>
#include <vector>

class TFileItem;
class TTask;

// The planned items in the queue's order, leaving out those with nothing to do.
std::vector<const TFileItem*> PlannedItems(TTask& task);
// "Plan of "Name" (method):" and one line per planned item ("(nothing to do...)" when none).
std::string PlanText(TTask& task);
