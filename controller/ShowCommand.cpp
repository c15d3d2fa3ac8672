// quillmere show TASK: every setting of a task in words (or as JSON), with its folder
// pairs, schedule, logins (never their passwords) and additional jobs.
#include <string>
#include <vector>

#include "controller/Command.h"
#include "controller/CommandContext.h"
#include "libs/utils/FolderDisplay.h"
#include "controller/JsonWriter.h"
#include "controller/ScheduleText.h"
#include "controller/TaskSettings.h"
#include "controller/TaskSummary.h"
#include "libs/base/StrUtils.h"
#include "libs/task/Task.h"

namespace {

// Entry l labels the list at position l of JobLists, in both Words and Json, so the two must keep
// the same order.
const char* const kJobLists[] = {"before run", "after run", "before real-time item", "after real-time item"};
// Indexed by JobType(); Json writes "unknown" for any type outside 0 to 2.
const char* const kJobTypes[] = {"run program", "close programs", "run tasks"};

// Pointers into the task itself, so the lists are read in place.
std::vector<TAdditionalJobList*> JobLists(TTask& task) {
  return {&task.JobsBeforeRun, &task.JobsAfterRun, &task.JobsBeforeRealtime, &task.JobsAfterRealtime};
}

std::string EventWords(const TTask& task) {
  std::vector<std::string> events;
  if (task.ScheduleOnLogoff) events.push_back("log-off");
  if (task.ScheduleOnShutdown) events.push_back("shut-down");
  if (task.ScheduleOnStartup) events.push_back("start-up");
  if (task.ScheduleOnInsertion) events.push_back("device insertion");
  // Empty when no event is set, which lets Words leave out the "Also runs at" row.
  return events.empty() ? "" : JoinStrings(events, ", ");
}

// Name appears in the title line, SyncMethod in the "Method" row and the folders in the "Folder
// pair" rows, so the generic settings loop skips these keys to avoid showing them twice.
bool InHeader(const std::string& key) {
  return key == "Name" || key == "SyncMethod" || key == "SourceFolder" || key == "TargetFolder";
}

// Collects label/value rows first, then pads every label to the widest one so that the values line
// up in one column.
std::string Words(TTask& task) {
  const TDateTime now = Now();
  const TTaskSummary summary = SummarizeTask(task, now);
  std::vector<std::pair<std::string, std::string>> rows;
  rows.emplace_back("Method", SettingWords(*FindSetting("SyncMethod"), task));
  const auto& sources = task.TaskFolder.SourceFolder();
  const auto& targets = task.TaskFolder.TargetFolder();
  // Pairs follow the source list. A source with no target at the same index shows "(none)", and
  // targets beyond the number of sources are not listed.
  for (size_t i = 0; i < sources.size(); ++i)
    rows.emplace_back("Folder pair " + std::to_string(i + 1),
                      FolderDisplayText(sources[i]) + task.SyncMethod.Arrow() +
                          (i < targets.size() ? FolderDisplayText(targets[i]) : std::string("(none)")));
  rows.emplace_back("Last result", summary.LastResult);
  rows.emplace_back("Last run", summary.LastRun.empty() ? "-" : summary.LastRun);
  rows.emplace_back("Next run", summary.NextRun);
  int n = 0;
  for (const auto& item : task.ScheduleItems) {
    ++n;
    std::string words = ScheduleItemWords(*item);
    // An item that has a schedule but is not enabled is still listed, marked as switched off.
    if (item->Scheduled() && !item->Enabled()) words += " (switched off)";
    rows.emplace_back("Schedule " + std::to_string(n), words);
  }
  if (const std::string events = EventWords(task); !events.empty()) rows.emplace_back("Also runs at", events);
  // Every other setting, in TaskSettings order, under its label and in the words that SettingWords
  // gives.
  for (const TSetting& setting : TaskSettings())
    if (!InHeader(setting.Key)) rows.emplace_back(setting.Label, SettingWords(setting, task));
  n = 0;
  for (const auto& login : task.NetworkLogins)
    rows.emplace_back("Network login " + std::to_string(++n),
                      FolderDisplayText(login.Netfolder) + " as " + login.UserName +
                          (login.Password.empty() ? "" : " (password stored)"));
  const auto lists = JobLists(task);
  for (size_t l = 0; l < lists.size(); ++l)
    for (const auto& job : *lists[l])
      rows.emplace_back(std::string("Job ") + kJobLists[l],
                        job->Desc() + (job->Enabled ? "" : " (switched off)"));

  size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.first.size());
  std::string text = "Task " + task.ID() + ": " + task.Name + "\n";
  for (const auto& [label, value] : rows)
    text += "  " + label + ":" + std::string(width + 2 - label.size(), ' ') + value + "\n";
  return text;
}

// Writes the summary fields at the top level, then the folder pairs, every setting under its
// task-file key, the schedule items, the event switches, the logins and the jobs, each as its own
// array or object.
std::string Json(TTask& task) {
  const TDateTime now = Now();
  TJsonWriter json;
  json.BeginObject();
  WriteSummaryJson(json, SummarizeTask(task, now));
  json.Key("folderPairs").BeginArray();
  const auto& sources = task.TaskFolder.SourceFolder();
  const auto& targets = task.TaskFolder.TargetFolder();
  for (size_t i = 0; i < sources.size(); ++i) {
    json.BeginObject().Field("source", FolderDisplayText(sources[i]));
    // A missing target is written as an empty string here, not as "(none)" as in Words.
    json.Field("target", i < targets.size() ? FolderDisplayText(targets[i]) : std::string());
    json.EndObject();
  }
  json.EndArray();
  json.Key("settings").BeginObject();
  for (const TSetting& setting : TaskSettings()) {
    json.Key(setting.Key);
    WriteSettingJson(json, setting, task);
  }
  json.EndObject();
  json.Key("schedule").BeginArray();
  for (const auto& item : task.ScheduleItems) {
    json.BeginObject().Field("id", item->ID).Field("when", ScheduleItemWords(*item));
    json.Field("enabled", item->Enabled());
    // A disabled item is not asked for its next run. Both a disabled item and a non-positive time
    // end up as JSON null under "nextRun".
    const TDateTime next = item->Enabled() ? item->GetNextSync(now) : 0;
    json.Key("nextRun");
    if (next > 0) json.String(FormatDateTime("yyyy-mm-dd hh:nn", next)); else json.Null();
    json.EndObject();
  }
  json.EndArray();
  json.Key("scheduleEvents").BeginObject();
  json.Field("logoff", task.ScheduleOnLogoff).Field("shutdown", task.ScheduleOnShutdown);
  json.Field("startup", task.ScheduleOnStartup).Field("insertion", task.ScheduleOnInsertion);
  json.EndObject();
  json.Key("networkLogins").BeginArray();
  for (const auto& login : task.NetworkLogins)
    json.BeginObject()
        .Field("folder", FolderDisplayText(login.Netfolder))
        .Field("user", login.UserName)
        .Field("passwordStored", !login.Password.empty())
        .EndObject();
  json.EndArray();
  json.Key("jobs").BeginArray();
  const auto lists = JobLists(task);
  for (size_t l = 0; l < lists.size(); ++l)
    for (const auto& job : *lists[l]) {
      json.BeginObject().Field("when", kJobLists[l]);
      const int type = job->JobType();
      // Guards the kJobTypes lookup against a type outside the table.
      json.Field("type", type >= 0 && type < 3 ? kJobTypes[type] : "unknown");
      json.Field("description", job->Desc()).Field("program", job->ExeName).Field("parameters", job->Param);
      json.Field("workingFolder", job->WorkingDir).Field("wait", job->Wait);
      json.Field("timeout", static_cast<int64_t>(job->Timeout)).Field("enabled", job->Enabled);
      json.EndObject();
    }
  json.EndArray();
  json.EndObject();
  return json.Text();
}

int RunShow(TCommandContext& context, const TParsedArgs& args) {
  TTask& task = context.FindTask(args.Arguments()[0]);
  // The task is looked up once; --json chooses only the form of the output.
  context.Print(args.Has("--json") ? Json(task) : Words(task));
  return 0;
}

TCommandSpec MakeShowCommand() {
  TCommandSpec spec;
  spec.Name = "show";
  spec.Order = 20;
  spec.Summary = "show every setting of a task in words";
  spec.Usage = "TASK [--json]";
  spec.Description =
      "With --json, \"settings\" holds every setting under its task-file key, the names\n"
      "that quillmere set takes. Passwords are never shown.";
  spec.Options = {{"--json", {}, "print a JSON object instead of words"}};
  spec.MinArguments = spec.MaxArguments = 1;
  spec.Run = RunShow;
  return spec;
}

const TCommandRegistration kRegistration(MakeShowCommand);

}  // namespace
