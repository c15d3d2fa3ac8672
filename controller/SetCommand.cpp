// quillmere set TASK KEY=VALUE...: changes settings by their task-file keys. Every value
// is checked before anything is written; the task is then saved once, through its Save.
#include <string>
#include <vector>

#include "controller/Command.h"
#include "controller/CommandContext.h"
#include "controller/TaskSettings.h"
#include "libs/task/Task.h"

namespace {

// ApplySettings throws on the first value it rejects, before anything is saved, so SaveTask runs
// only when every assignment was accepted and applied.
int RunSet(TCommandContext& context, const TParsedArgs& args) {
  std::vector<TSettingAssignment> settings;
  // Argument 0 is the task; each later argument is one KEY=VALUE. ParseAssignment rejects text
  // without '=' or with an empty key before the task is even looked up.
  for (size_t i = 1; i < args.Arguments().size(); ++i) settings.push_back(ParseAssignment(args.Arguments()[i]));
  TTask& task = context.FindTask(args.Arguments()[0]);
  // Checked after the task lookup, so an unknown task is reported before a lack of write access.
  context.RequireWritable();
  ApplySettings(task, settings);
  context.SaveTask(task, false);
  return 0;
}

TCommandSpec MakeSetCommand() {
  TCommandSpec spec;
  spec.Name = "set";
  spec.Order = 40;
  spec.Summary = "change settings of a task by their task-file keys";
  spec.Usage = "TASK KEY=VALUE...";
  spec.Description =
      "KEY is a task-file key (\"quillmere show TASK --json\" lists them under \"settings\").\n"
      "Yes/no settings take 1 or 0 (or yes/no); choices take their word or number\n"
      "(SyncMethod=mirror or SyncMethod=2); dates are yyyy-mm-dd [hh:nn[:ss]].\n"
      "Lists: KEY=VALUE makes a list of that one entry (KEY= empties it); KEYn=VALUE sets\n"
      "entry n (from 0; n = the length adds one; an empty VALUE removes entry n).\n"
      "Nothing is changed unless every value is accepted.";
  spec.MinArguments = 2;
  // Together with MinArguments = 2, this takes the task plus one or more assignments, with no
  // upper limit.
  spec.MaxArguments = SIZE_MAX;
  spec.Run = RunSet;
  return spec;
}

const TCommandRegistration kRegistration(MakeSetCommand);

}  // namespace
