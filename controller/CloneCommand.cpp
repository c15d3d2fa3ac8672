// quillmere clone TASK [--name NAME]: a copy of a task under a new identifier, with no
// run recorded; prints the new identifier.
#include "controller/Command.h"
#include "controller/CommandContext.h"
#include "controller/ExitStatus.h"
#include "controller/TaskSettings.h"
#include "libs/task/Task.h"
#include "libs/task/TaskGroup.h"

namespace {

// Every check runs before any change: an unknown TASK throws kExitUnknownTask, and RequireWritable
// refuses before the copy exists, so neither leaves a copy behind.
int RunClone(TCommandContext& context, const TParsedArgs& args) {
  TTask& source = context.FindTask(args.Arguments()[0]);
  context.RequireWritable();
  const std::string name = args.Value("--name");
  // The name is tested only when --name is given. Tasks().FindTask matches identifiers as well as
  // names, so a name such as "12" that equals another task's number is refused too.
  if (args.Has("--name")) {
    if (TTask* other = context.Tasks().FindTask(name))
      throw TControllerError(kExitBadValue, "task " + other->ID() + " is already named or numbered \"" + name + "\"");
  }
  TTask* copy = source.Clone();
  if (!copy) throw TControllerError(kExitFailure, "task " + source.ID() + " could not be cloned");
  if (args.Has("--name")) {
    // If ApplySettings throws, the copy is removed again before the error goes on to the main
    // routine.
    try {
      ApplySettings(*copy, {{"Name", name}});
    } catch (...) {
      copy->Remove();
      throw;
    }
  }
  // Passing true means a failed save also removes the copy.
  context.SaveTask(*copy, true);
  context.Print(copy->ID() + "\n");
  return 0;
}

TCommandSpec MakeCloneCommand() {
  TCommandSpec spec;
  spec.Name = "clone";
  spec.Order = 50;
  spec.Summary = "copy a task under a new identifier and print it";
  spec.Usage = "TASK [--name NAME]";
  spec.Description = "The copy is named \"NAME (copy n)\" unless --name is given; it has no run recorded yet.";
  spec.Options = {{"--name", {"NAME"}, "name of the copy"}};
  spec.MinArguments = spec.MaxArguments = 1;
  spec.Run = RunClone;
  return spec;
}

// Built during static initialisation, before main, which puts the clone spec in the registry.
const TCommandRegistration kRegistration(MakeCloneCommand);

}  // namespace
