// quillmere preview TASK: opens brindle's preview window on the task and stays until it is
// closed, as the window's controller: it answers the window's messages, closes the window
// when the window asks to be closed, and closes it on Ctrl+C.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "controller/Command.h"
#include "controller/CommandContext.h"
#include "controller/ExitStatus.h"
#include "controller/TaskLabel.h"
#include "libs/task/Task.h"
#include "libs/utils/FileUtils.h"
#include "platform/MessageEndpoint.h"
#include "platform/Process.h"
#include "platform/Spawn.h"
#include "platform/Terminal.h"
#include "platform/WakeEvent.h"
#include "platform/WindowMessages.h"

namespace {

bool HaveDisplay() {
  for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (const char* v = std::getenv(var); v && *v) return true;
  return false;
}

int Preview(TCommandContext& ctx, TTask& task) {
  ctx.RequireReadable();
  const std::string label = TaskLabel(task);
  if (!HaveDisplay()) throw TControllerError(kExitFailure, "no display for the preview window (DISPLAY is not set)");
  RefuseRunningTask(task);
  platform::TStopSignals signals;
  platform::TMessageEndpoint endpoint;
  if (endpoint.Handle() == 0) throw TControllerError(kExitFailure, "the preview's message endpoint could not be made");
  platform::TSpawnOptions options;
  options.DiscardOutput = false;  // what brindle has to say (no display, a task it cannot load) is seen
  // Ctrl+C reaches this process alone, which closes the window the way its Close does.
  options.NewProcessGroup = true;
  pid_t pid = 0;
  const int e = platform::SpawnProcess(
      {AppFilePath("brindle"), "/id=" + task.ID(), "/apphandle=" + std::to_string(static_cast<int32_t>(endpoint.Handle()))},
      options, pid);
  if (e != 0) throw TControllerError(kExitFailure, "brindle could not be started: " + std::string(std::strerror(e)));
  platform::TProcessRef process(pid);
  platform::TEndpointHandle window = 0;
  auto close = [&] {
    if (window == 0 || !platform::PostMessage(window, platform::WM_STOP_OR_CLOSE, 0, 0)) process.Signal(false);
  };
  int exitCode = 0;
  while (!platform::WaitForProcess(pid, 0, exitCode)) {
    std::vector<platform::TWaitItem> items(3);
    items[0].Fd = endpoint.Fd();
    items[1].Fd = signals.Fd();
    items[2].Fd = process.Fd();
    platform::WaitForAny(items, 1000);
    if (signals.Take() != 0) close();
    platform::TEndpointMessage msg;
    while (endpoint.Receive(msg, 0)) {
      if (msg.Msg == platform::WM_PREVIEW_CREATED) {
        window = static_cast<platform::TEndpointHandle>(msg.LParam);
        ctx.Print("Preview of " + label + " open\n");
        std::fflush(stdout);
      } else if (msg.Msg == platform::WM_PREVIEW_CLOSED) {
        close();  // the window's Close asks its controller to close it
      }
      if (msg.Sent) endpoint.Reply(msg, 1);
    }
  }
  if (exitCode != 0) throw TControllerError(kExitFailure, "brindle ended abnormally (exit code " + std::to_string(exitCode) + ")");
  return kExitOk;
}

TCommandSpec MakePreviewCommand() {
  TCommandSpec spec;
  spec.Name = "preview";
  spec.Order = 82;
  spec.Summary = "open the preview window of a task";
  spec.Usage = "TASK";
  spec.Description =
      "Opens brindle's preview window on the task (it needs a display) and returns when the\n"
      "window is closed; Ctrl+C closes it.";
  spec.MinArguments = 1;
  spec.MaxArguments = 1;
  spec.Run = [](TCommandContext& ctx, const TParsedArgs& args) { return Preview(ctx, ctx.FindTask(args.Arguments()[0])); };
  return spec;
}

const TCommandRegistration kRegistration(MakePreviewCommand);

}  // namespace
