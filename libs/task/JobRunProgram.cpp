// The run-program job: the parameters become an argument vector (no shell ever sees
// them, so no file name or variable value can change what runs).
#include <string>
#include <vector>

#include "libs/base/StrUtils.h"
#include "libs/config/Debug.h"
#include "libs/res/Res.h"
#include "libs/res/ResFormat.h"
#include "libs/task/AdditionalJob.h"
#include "libs/task/JobOutput.h"
#include "libs/task/Task.h"
#include "libs/utils/ShellWords.h"
#include "libs/config/ConfigVariables.h"
#include "platform/Folders.h"
#include "platform/Spawn.h"
#include "platform/SystemError.h"

namespace {

// Variables are expanded in the word's own text; the item's paths go in afterwards and
// literally, so a file name holding "%HOME%" stays that name.
std::string SubstituteWord(const std::string& word, const TJobItemPaths* item) {
  if (!item) return ExpandVariables(word);
  std::string out, segment;
  const std::string lower = LowerCase(word);
  size_t i = 0;
  while (i < word.size()) {
    const bool source = lower.compare(i, 8, "%source%") == 0;
    const bool target = lower.compare(i, 8, "%target%") == 0;
    if (source || target) {
      out += ExpandVariables(segment);
      segment.clear();
      out += source ? item->Source : item->Target;
      i += 8;
    } else {
      segment += word[i++];
    }
  }
  return out + ExpandVariables(segment);
}

// A program name written in quotes (as the controlling program may store it).
std::string Unquoted(std::string text) {
  text = Trim(text);
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
    text = text.substr(1, text.size() - 2);
  return text;
}

}  // namespace

void TJobRunProgram::Execute(TTask& mainTask, const TJobItemPaths* item) {
  if (Stopped) return;
  if (ActualParam.empty()) ActualParam = Param;
  auto fail = [&](const std::string& reason) {
    const std::string line = ResFormat("ActionFailed", {Desc(), reason});
    mainTask.AdditionalInfos.push_back(line);
    DebugWrite(line);
  };

  const std::string program = ExpandVariables(Unquoted(ExeName));
  if (program.empty()) return fail(ResString("JobNoProgram"));
  std::vector<std::string> words;
  std::string splitError;
  if (!SplitShellWords(ActualParam, words, splitError))
    return fail(ResFormat("JobBadParameters", {splitError}));
  std::vector<std::string> argv{program};
  for (const std::string& w : words) argv.push_back(SubstituteWord(w, item));

  platform::TSpawnOptions options;
  if (!WorkingDir.empty()) {
    options.WorkingDir = ExpandVariables(WorkingDir);
    if (!platform::FolderExists(options.WorkingDir))
      return fail(platform::SystemErrorText(ENOENT) + ": " + options.WorkingDir);
  }
  // Hidden: no terminal to write to; what it prints goes to the debug trace when that
  // is on. Either way the program leads its own process group, so that ending it
  // ends what it started.
  const bool trace = Hide && TDebug::GetInstance()->DebugMode();
  options.NewSession = Hide;
  options.NewProcessGroup = true;
  options.DiscardOutput = Hide;
  options.CaptureOutput = trace;
  pid_t pid = 0;
  int outputFd = -1;
  if (const int rc = platform::SpawnProcess(argv, options, pid, trace ? &outputFd : nullptr))
    return fail(platform::SystemErrorText(rc) + ": " + program);
  DebugWrite("Job started: " + Desc() + " (pid " + std::to_string(pid) + ")");

  platform::TWaitWatch watch;
  watch.OutputFd = outputFd;
  if (trace) watch.OnOutput = JobOutputToDebugTrace(program);
  if (!Wait) {
    platform::ReleaseChild(pid, outputFd, watch.OnOutput);
    return;
  }
  if (Timeout < 0) DebugWrite("Job timeout " + std::to_string(Timeout) + " counts as 0: " + Desc());
  TStopWake wake(*this);
  watch.WakeFd = wake.Fd();
  int exitCode = -1;
  const platform::TWaitResult result = platform::WaitForChild(pid, TimeoutMs(), exitCode, watch);
  if (result == platform::TWaitResult::Ended) {
    DebugWrite("Job ended with exit code " + std::to_string(exitCode) + ": " + Desc());
    platform::ReleaseChild(-1, outputFd, watch.OnOutput);  // what grandchildren still print
    return;
  }
  // Timed out, or the run was stopped: the kill action ends the program's whole group;
  // otherwise it keeps running on its own.
  if (TimeoutAction == taKill) {
    platform::SignalProcessGroup(pid, true);
    DebugWrite("Job ended by force: " + Desc());
  } else {
    DebugWrite("Job left running: " + Desc());
  }
  platform::ReleaseChild(pid, outputFd, watch.OnOutput);
}
