// quillmere plan TASK: what a run would do, worked out in this process the way the preview
// works it out (list both sides, compare, plan) and changing nothing: no copy, no snapshot,
// no log, no activity record, and none of the task's jobs.
#include <string>

#include "controller/Command.h"
#include "controller/CommandContext.h"
#include "controller/ExitStatus.h"
#include "controller/TaskLabel.h"
#include "controller/JsonWriter.h"
#include "controller/RunOutcome.h"
#include "libs/base/MainThread.h"
#include "libs/compare/FileItem.h"
#include "libs/task/PlanText.h"
#include "libs/task/Task.h"
#include "libs/utils/FolderDisplay.h"
#include "platform/Terminal.h"

namespace {

std::string PlanJson(TTask& task) {
  TJsonWriter json;
  json.BeginObject();
  json.Field("id", task.ID()).Field("name", task.Name).Field("method", task.SyncMethod.Description());
  json.Key("files").Number(static_cast<int64_t>(task.Info.FilesNeedToBeSynced));
  json.Key("folders").Number(static_cast<int64_t>(task.Info.FoldersNeedToBeSynced));
  json.Key("bytes").Number(static_cast<int64_t>(task.Info.BytesToCopy));
  json.Key("actions").BeginArray();
  for (const TFileItem* item : PlannedItems(task)) {
    json.BeginObject();
    json.Field("action", item->GetActionDesc(adtText));
    json.Field("path", FolderDisplayText(item->FullPath()));
    json.Field("source", FolderDisplayText(item->SourceFileName()));
    json.Field("target", FolderDisplayText(item->TargetFileName()));
    json.Field("folder", item->IsDirectory());
    if (item->State == fsError) json.Field("error", FolderDisplayText(item->ErrorMsg()));  // refused while planning
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  return json.Text();
}

int PlanTask(TCommandContext& ctx, TTask& task, bool asJson) {
  ctx.RequireReadable();
  RefuseRunningTask(task);
  platform::TStopSignals signals;  // before the run's threads: Ctrl+C stops the planning
  // Jobs could change the folders (or anything else); a result e-mail is not sent by a
  // preview anyway. The task file is never saved from here, so this stays in memory.
  task.JobsBeforeRun.clear();
  task.JobsAfterRun.clear();
  task.Reset(rtPreview);
  task.RunningMode = rmCommandLine;
  task.Run();
  while (!task.WaitForTaskCompletion(0)) {
    if (signals.Take() != 0) task.Stop();
    MainThread::WaitAndProcess(1);
  }
  const TErrorState outcome = task.ErrorState;
  if (outcome != esNoError && outcome != esNone) {
    const TExitStatus status = RunExitStatus(outcome);
    task.LastErrorState = outcome;
    const std::string why = task.LastResult();
    task.Reset(rtPreview);
    throw TControllerError(status, "no plan for " + TaskLabel(task) + ": " + (why.empty() ? "planning failed" : why));
  }
  ctx.Print(asJson ? PlanJson(task) : PlanText(task));
  task.Reset(rtPreview);
  return kExitOk;
}

TCommandSpec MakePlanCommand() {
  TCommandSpec spec;
  spec.Name = "plan";
  spec.Order = 81;
  spec.Summary = "show what a run of a task would do, changing nothing";
  spec.Usage = "TASK [--json]";
  spec.Description =
      "Lists both sides and plans the run as the preview does, then prints each item that\n"
      "something would happen to. Nothing is copied or deleted, and the task's snapshot, log\n"
      "and record stay as they are; its jobs before and after a run are not started.";
  spec.Options = {{"--json", {}, "print the plan as JSON"}};
  spec.MinArguments = 1;
  spec.MaxArguments = 1;
  spec.Run = [](TCommandContext& ctx, const TParsedArgs& args) {
    return PlanTask(ctx, ctx.FindTask(args.Arguments()[0]), args.Has("--json"));
  };
  return spec;
}

const TCommandRegistration kRegistration(MakePlanCommand);

}  // namespace
