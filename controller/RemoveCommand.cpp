// quillmere remove TASK: deletes a task with its schedule, activity record, rename
// history and snapshot. A task that runs is left alone.
#include "controller/Command.h"
#include "controller/CommandContext.h"
#include "controller/ExitStatus.h"
#include "libs/task/Task.h"
#include "libs/task/TaskGroup.h"
#include "libs/task/TaskRunState.h"
#include "platform/Folders.h"

namespace {

// Looks up the task named by the only argument, then checks that the task store may be written, so
// an unknown task is reported before a read-only refusal; a running task stops the command before
// anything is deleted.
int RunRemove(TCommandContext& context, const TParsedArgs& args) {
  TTask& task = context.FindTask(args.Arguments()[0]);
  context.RequireWritable();
  if (IsTaskRunning(task.ID()))
    throw TControllerError(kExitAlreadyRunning,
                           "task " + task.ID() + " is running; stop it first (quillmere stop " + task.ID() + ")");
  // The values for the message and the file check are copied before RemoveTask is handed the
  // task's address; the reference is not read again after that call.
  const std::string id = task.ID(), name = task.Name, file = task.TaskFileName();
  context.Tasks().RemoveTask(&task);
  // Removal counts as done only when the task file is gone afterwards; a file still on disk ends
  // the command with kExitFailure.
  if (platform::FileExists(file)) throw TControllerError(kExitFailure, "the task file " + file + " could not be deleted");
  if (!args.Has("--quiet")) context.Print("Removed task " + id + " (" + name + ")\n");
  return 0;
}

TCommandSpec MakeRemoveCommand() {
  TCommandSpec spec;
  spec.Name = "remove";
  spec.Order = 60;
  spec.Summary = "delete a task and its files (schedule, activity record, snapshot)";
  spec.Usage = "TASK [--quiet]";
  spec.Description = "The synchronised folders are not touched. A running task is not removed.";
  spec.Options = {{"--quiet", {}, "print nothing"}};
  // TASK is the one and only argument, so Arguments()[0] always exists in RunRemove.
  spec.MinArguments = spec.MaxArguments = 1;
  spec.Run = RunRemove;
  return spec;
}

const TCommandRegistration kRegistration(MakeRemoveCommand);

}  // namespace
