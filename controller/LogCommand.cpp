// quillmere log TASK: the task's log (UTF-16LE with CR LF on disk) as UTF-8 text; for a
// task that writes a log per run, the newest one.
#include <string>

#include "controller/Command.h"
#include "controller/CommandContext.h"
#include "controller/ExitStatus.h"
#include "controller/TaskLabel.h"
#include "libs/base/StrUtils.h"
#include "libs/task/Task.h"
#include "libs/utils/PathUtils.h"
#include "platform/AtomicFile.h"
#include "platform/DirReader.h"

namespace {

// Per-run logs are named "<task name>_yyyy-mm-dd hh-nn-ss.log": the greatest name is the newest.
std::string NewestRunLog(TTask& task) {
  const std::string folder = IncludeTrailingPathDelimiter(task.LogFile.LogsFolder);
  const std::string prefix = RemoveInvalidFileChars(task.Name + "_");
  std::string newest;
  platform::TDirReader reader;
  if (reader.Open(folder) != 0) return std::string();
  platform::TDirEntry entry;
  while (reader.Next(entry)) {
    if (entry.Kind != platform::TDirEntryKind::File) continue;
    const std::string name(entry.Name);
    if (name.rfind(prefix, 0) == 0 && EndsText(".log", name) && name > newest) newest = name;
  }
  return newest.empty() ? std::string() : folder + newest;
}

std::string LogFileText(const std::string& bytes) {
  std::string_view body(bytes);
  if (body.size() >= 2 && static_cast<unsigned char>(body[0]) == 0xFF && static_cast<unsigned char>(body[1]) == 0xFE)
    body.remove_prefix(2);
  const std::string text = Utf16LEBytesToUtf8(body);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

int ShowLog(TCommandContext& ctx, TTask& task) {
  ctx.RequireReadable();
  const std::string label = TaskLabel(task);
  if (task.LogFile.LogType == ltNoLog) throw TControllerError(kExitFailure, label + " keeps no log");
  const std::string path =
      task.LogFile.LogType == ltDynamicLog ? NewestRunLog(task) : task.LogFile.RealPath(task.Name);
  std::string bytes, error;
  switch (path.empty() ? platform::TReadFileResult::Missing : platform::ReadWholeFile(path, bytes, &error)) {
    case platform::TReadFileResult::Ok:
      break;
    case platform::TReadFileResult::Missing:
      throw TControllerError(kExitFailure, label + " has no log yet" + (path.empty() ? "" : " (" + path + ")"));
    case platform::TReadFileResult::Failed:
      throw TControllerError(kExitFailure, "the log " + path + " cannot be read: " + error);
  }
  ctx.Print(LogFileText(bytes));
  return kExitOk;
}

TCommandSpec MakeLogCommand() {
  TCommandSpec spec;
  spec.Name = "log";
  spec.Order = 85;
  spec.Summary = "print a task's log";
  spec.Usage = "TASK";
  spec.Description = "Prints the task's log as UTF-8 text; for a task with a log per run, the newest.";
  spec.MinArguments = 1;
  spec.MaxArguments = 1;
  spec.Run = [](TCommandContext& ctx, const TParsedArgs& args) { return ShowLog(ctx, ctx.FindTask(args.Arguments()[0])); };
  return spec;
}

const TCommandRegistration kRegistration(MakeLogCommand);

}  // namespace
