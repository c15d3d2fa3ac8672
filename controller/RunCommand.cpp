// quillmere run TASK: runs the task in a headless brindle and follows it to its end.
#include <cstdio>
#include <string>

#include "controller/Command.h"
#include "controller/CommandContext.h"
#include "controller/ExitStatus.h"
#include "controller/TaskLabel.h"
#include "controller/RunHost.h"
#include "controller/RunOutcome.h"
#include "controller/RunProgressLine.h"
#include "libs/task/Task.h"
#include "platform/Terminal.h"

namespace {

// How often the terminal line is redrawn without news (speed and time left move on).
constexpr int kRedrawMs = 250;

class TProgressOutput {
 public:
  explicit TProgressOutput(TCommandContext& ctx)
      : FCtx(ctx), FTerminal(platform::IsTerminal(1)) {}

  bool Terminal() const { return FTerminal; }

  void State(const TRunView& view) {
    if (FTerminal) return Redraw(view);
    const std::string line = StateLine(view);
    if (line.empty() || line == FLastLine) return;
    FLastLine = line;
    FCtx.Print(line + "\n");
    std::fflush(stdout);
  }

  void Redraw(const TRunView& view) {
    if (!FTerminal) return;
    const int columns = platform::TerminalColumns(1);
    // One column is left free: a line that fills the last column wraps on some terminals.
    const std::string line = TerminalLine(view, columns > 1 ? static_cast<size_t>(columns - 1) : 0);
    if (FDrawn && line == FLastLine) return;
    FLastLine = line;
    FCtx.Print("\r" + line + "\x1b[K");
    std::fflush(stdout);
    FDrawn = true;
  }

  // Ends the redrawn line so that what follows starts on a line of its own.
  void Note(const std::string& text) {
    if (FDrawn) FCtx.Print("\n");
    FDrawn = false;
    FLastLine.clear();
    FCtx.Print(text + "\n");
    std::fflush(stdout);
  }

 private:
  TCommandContext& FCtx;
  bool FTerminal;
  bool FDrawn = false;
  std::string FLastLine;
};

int RunTask(TCommandContext& ctx, TTask& task) {
  ctx.RequireWritable();
  RefuseRunningTask(task);
  // Before any thread exists, so that none of them takes Ctrl+C.
  platform::TStopSignals signals;
  TProgressOutput out(ctx);
  TRunHost host;
  std::string error;
  if (!host.Start(task.ID(), &error)) throw TControllerError(kExitFailure, error);
  if (!out.Terminal()) {
    ctx.Print("Running " + TaskLabel(task) + "\n");
    std::fflush(stdout);
  }
  bool stopAsked = false;
  while (true) {
    const bool running = host.Wait(out.Terminal() ? kRedrawMs : 1000, signals.Fd());
    if (signals.Take() != 0) {
      if (!stopAsked) out.Note("Stopping " + TaskLabel(task) + "...");
      stopAsked = true;
      host.RequestStop();
    }
    for (TTaskState state : host.TakeStates()) {
      if (StateWords(state).empty()) continue;  // the end of a step, the reset after the run
      TRunView view = host.View();
      view.State = state;
      out.State(view);
    }
    out.Redraw(host.View());
    if (!running) break;
  }

  if (const int code = host.ExitCode(); code != 0)
    throw TControllerError(kExitFailure, "brindle ended abnormally (" +
                                             (code > 128 ? "signal " + std::to_string(code - 128)
                                                         : "exit code " + std::to_string(code)) + ")");
  if (!host.Started()) {
    // Brindle leaves a task alone that another process runs (it may have started meanwhile).
    RefuseRunningTask(task);
    throw TControllerError(kExitFailure, "brindle did not run " + TaskLabel(task));
  }
  task.LoadLastSync();
  const TExitStatus status = RunExitStatus(task.LastErrorState);
  std::string result = task.LastResult();
  if (result.empty()) result = "ended without a recorded result";
  const std::string counts = CountsText(host.View());
  out.Note(task.Name + ": " + result + (counts.empty() ? "" : " (" + counts + ")"));
  return status;
}

TCommandSpec MakeRunCommand() {
  TCommandSpec spec;
  spec.Name = "run";
  spec.Order = 80;
  spec.Summary = "run a task now and follow its progress";
  spec.Usage = "TASK";
  spec.Description =
      "Runs the task in a headless brindle and shows its progress: on a terminal one line\n"
      "redrawn in place (state, percent, files and bytes done, speed, time left), otherwise\n"
      "one line per change of state. Ctrl+C asks the run to stop and waits for its end.\n"
      "Exit status: 0 success, " + std::to_string(kExitFilesFailed) + " some files failed, " +
      std::to_string(kExitStopped) + " stopped, " + std::to_string(kExitConfigError) +
      " the task's settings are unusable\n(a folder that does not exist, ...), " +
      std::to_string(kExitAlreadyRunning) + " the task is already running.";
  spec.MinArguments = 1;
  spec.MaxArguments = 1;
  spec.Run = [](TCommandContext& ctx, const TParsedArgs& args) { return RunTask(ctx, ctx.FindTask(args.Arguments()[0])); };
  return spec;
}

const TCommandRegistration kRegistration(MakeRunCommand);

}  // namespace
