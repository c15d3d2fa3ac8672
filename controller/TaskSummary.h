// The few facts about a task that list shows and show repeats at its top: identifier,
// name, method word, the last run's result and time, the next scheduled run.
#pragma once

#include <string>

#include "libs/base/DateTime.h"

class TTask;
class TJsonWriter;

struct TTaskSummary {
  std::string ID, Name, Method;
  std::string LastResult;  // "not run yet" when the task never ran
  std::string LastRun;     // as recorded ("" when none)
  int LastErrorState = 0;
  std::string NextRun;     // "yyyy-mm-dd hh:nn", "real-time" or "-"
};

TTaskSummary SummarizeTask(TTask& task, TDateTime now);
// The summary's fields into an open JSON object.
void WriteSummaryJson(TJsonWriter& json, const TTaskSummary& summary);
