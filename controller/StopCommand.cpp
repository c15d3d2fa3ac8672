// quillmere stop TASK: asks a running task to stop (its stop file and stop event) and waits
// until it has ended.
#include <string>

#include "controller/Command.h"
#include "controller/CommandContext.h"
#include "controller/ExitStatus.h"
#include "controller/TaskLabel.h"
#include "libs/task/Task.h"
#include "libs/task/TaskRunState.h"
#include "platform/StopEvent.h"
#include "platform/Terminal.h"
#include "platform/WakeEvent.h"

namespace {

// Refuses with kExitFailure when the task is not running and with kExitNoPermission when the stop
// request cannot be written. It then signals the stop event and, if asked to wait, polls until
// IsTaskRunning turns false.
int StopTask(TCommandContext& ctx, TTask& task, bool wait) {
  ctx.RequireReadable();
  const std::string label = TaskLabel(task);
  if (!IsTaskRunning(task.ID())) throw TControllerError(kExitFailure, label + " is not running");
  if (!RequestTaskStop(task.ID()))
    throw TControllerError(kExitNoPermission, "the stop request for " + label + " could not be written to " +
                                                  TaskStopFile(task.ID()));
  // The event name is the task ID followed by "stop".
  platform::SignalStopEvent(task.ID() + "stop");
  if (!wait) {
    ctx.Print("Stop requested for " + label + "\n");
    return kExitOk;
  }
  platform::TStopSignals signals;  // Ctrl+C ends the wait, not the stop
  while (IsTaskRunning(task.ID())) {
    // Each pass waits on the signal descriptor for at most 50 per call, so IsTaskRunning is
    // checked again after each wait even when no signal comes.
    std::vector<platform::TWaitItem> items(1);
    items[0].Fd = signals.Fd();
    // When a signal is taken, the command returns at once with kExitOk. The stop request already
    // written and signalled is not withdrawn, so the task may still stop afterwards.
    if (platform::WaitForAny(items, 50) > 0 && signals.Take() != 0) {
      ctx.Print("Stop requested for " + label + "; it is still running\n");
      return kExitOk;
    }
  }
  ctx.Print("Stopped " + label + "\n");
  return kExitOk;
}

TCommandSpec MakeStopCommand() {
  TCommandSpec spec;
  spec.Name = "stop";
  spec.Order = 83;
  spec.Summary = "ask a running task to stop";
  spec.Usage = "TASK [--no-wait]";
  spec.Description = "Asks the run of the task to stop and waits until it has ended.";
  spec.Options = {{"--no-wait", {}, "return once the stop is asked for"}};
  spec.MinArguments = 1;
  spec.MaxArguments = 1;
  spec.Run = [](TCommandContext& ctx, const TParsedArgs& args) {
    // The wait is on by default; --no-wait turns it off.
    return StopTask(ctx, ctx.FindTask(args.Arguments()[0]), !args.Has("--no-wait"));
  };
  return spec;
}

const TCommandRegistration kRegistration(MakeStopCommand);

}  // namespace
