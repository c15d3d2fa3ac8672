/*
 * Gathers the few facts a listing needs from a task into a TTaskSummary, then writes those facts
 * as members of a JSON object the caller has already opened.
 */
#include "controller/TaskSummary.h"

#include "controller/JsonWriter.h"
#include "controller/ScheduleText.h"
#include "controller/TaskSettings.h"
#include "libs/task/Task.h"

TTaskSummary SummarizeTask(TTask& task, TDateTime now) {
  TTaskSummary s;
  s.ID = task.ID();
  s.Name = task.Name;
  s.Method = ChoiceWord("SyncMethod", task.SyncMethod.Value);
  s.LastErrorState = task.LastErrorState;
  // A task still in esNone has no result text of its own, so "not run yet" stands in; LastRun
  // below is left empty for the same case.
  s.LastResult = task.LastErrorState == esNone ? "not run yet" : task.LastResult();
  // An unnamed state keeps its number visible, e.g. state 7 with no text gives "unknown (7)".
  if (s.LastResult.empty()) s.LastResult = "unknown (" + std::to_string(s.LastErrorState) + ")";
  s.LastRun = task.LastErrorState == esNone ? "" : task.LastSync;
  s.NextRun = NextRunText(task, now);
  return s;
}

void WriteSummaryJson(TJsonWriter& json, const TTaskSummary& s) {
  json.Field("id", s.ID).Field("name", s.Name).Field("method", s.Method);
  json.Field("lastResult", s.LastResult).Field("lastErrorState", s.LastErrorState);
  json.Key("lastRun");
  // No recorded run is written as JSON null rather than an empty string.
  if (s.LastRun.empty()) json.Null(); else json.String(s.LastRun);
  json.Key("nextRun");
  // "-" means no scheduled run and becomes null; "real-time" and dates stay strings.
  if (s.NextRun == "-") json.Null(); else json.String(s.NextRun);
}
