// quillmere new NAME --source DIR --target DIR|URL ...: a new task, written complete
// through the task's own Save; prints its identifier.
#include <string>
#include <vector>

#include "controller/Command.h"
#include "controller/CommandContext.h"
#include "controller/ExitStatus.h"
#include "controller/TaskSettings.h"
#include "libs/task/Task.h"
#include "libs/task/TaskGroup.h"

namespace {

// The options that are shorthands for task-file keys.
struct TShorthand {
  const char* Option;
  const char* Key;
  const char* Value;  // fixed value for a switch; null: the option's value
};
const TShorthand kShorthands[] = {
    {"--method", "SyncMethod", nullptr},       {"--threads", "ThreadNumber", nullptr},
    {"--conflict", "ConflictOption", nullptr}, {"--compare", "ComparisonRule", nullptr},
    {"--time-accuracy", "TimeAccuracy", nullptr}, {"--verify", "Verification", "1"},
    {"--no-trash", "UseRecyclebin", "0"},      {"--include-hidden", "ExcludeHidden", "0"},
    {"--realtime", "RealTimeEnabled", "1"},    {"--log", "LogType", nullptr},
};

int RunNew(TCommandContext& context, const TParsedArgs& args) {
  const std::string name = args.Arguments()[0];
  const std::vector<std::string> sources = args.Values("--source");
  const std::vector<std::string> targets = args.Values("--target");
  if (sources.empty() || targets.empty())
    throw TControllerError(kExitUsage, "quillmere new needs --source DIR and --target DIR|URL");
  if (sources.size() != targets.size())
    throw TControllerError(kExitUsage, "give one --target for each --source (they pair up in order)");

  std::vector<TSettingAssignment> settings;
  settings.push_back({"Name", name});
  for (size_t i = 0; i < sources.size(); ++i) {
    settings.push_back({"SourceFolder" + std::to_string(i), sources[i]});
    settings.push_back({"TargetFolder" + std::to_string(i), targets[i]});
  }
  for (const TOptionUse& use : args.Uses()) {
    for (const TShorthand& s : kShorthands)
      if (use.Name == s.Option) settings.push_back({s.Key, s.Value ? s.Value : use.Values.at(0)});
  }
  // Masks: --include lines make the inclusion list; --exclude lines come after the
  // default exclusion patterns. --set comes last and overrides both.
  std::vector<std::string> exclusion = {TExclude::DefaultPatterns};
  for (const std::string& masks : args.Values("--exclude")) exclusion.push_back(masks);
  const std::vector<std::string> inclusion = args.Values("--include");
  for (size_t i = 0; i < inclusion.size(); ++i) settings.push_back({"Inclusion" + std::to_string(i), inclusion[i]});
  settings.push_back({"Exclusion", ""});
  for (size_t i = 0; i < exclusion.size(); ++i) settings.push_back({"Exclusion" + std::to_string(i), exclusion[i]});
  for (const std::string& text : args.Values("--set")) settings.push_back(ParseAssignment(text));

  context.RequireWritable();
  TTaskGroup& group = context.Tasks();
  if (TTask* other = group.FindTask(name))
    throw TControllerError(kExitBadValue, "task " + other->ID() + " is already named or numbered \"" + name + "\"");
  TTask* task = group.NewTask();
  ApplySettings(*task, settings);
  context.SaveTask(*task, true);
  context.Print(task->ID() + "\n");
  return 0;
}

TCommandSpec MakeNewCommand() {
  TCommandSpec spec;
  spec.Name = "new";
  spec.Order = 30;
  spec.Summary = "create a task and print its identifier";
  spec.Usage = "NAME --source DIR --target DIR|URL [OPTIONS]";
  spec.Description =
      "Local folders must exist; a target may also be an ftp://, ftps:// or sftp:// address.\n"
      "Give --source and --target once per folder pair, in pairs.\n"
      "Methods: update (copy new and changed files to the target), update-delete (also\n"
      "delete there what the source no longer has), mirror (make the target an exact copy),\n"
      "two-way (both ways; deletions are carried over), two-way-keep (both ways; nothing\n"
      "is deleted). Without --method a task is two-way.\n"
      "MASKS are file masks separated by \";\" (\"*.jpg;*.png\"); --exclude adds to the default\n"
      "exclusions (temporary and conflict files). Any other setting: --set KEY=VALUE with a\n"
      "key of \"quillmere show TASK --json\"; --set is applied last.";
  spec.Options = {
      {"--source", {"DIR"}, "source folder of a folder pair", true},
      {"--target", {"DIR|URL"}, "target folder or server address of a folder pair", true},
      {"--method", {"METHOD"}, "update, update-delete, mirror, two-way or two-way-keep"},
      {"--exclude", {"MASKS"}, "leave out files and folders that match", true},
      {"--include", {"MASKS"}, "take only files that match", true},
      {"--threads", {"N"}, "copy threads (1 to 64; default 2)"},
      {"--conflict", {"RULE"}, "skip, copy-to-source, copy-to-target, overwrite-older or auto"},
      {"--compare", {"RULE"}, "compare files by time, size or content"},
      {"--time-accuracy", {"SECONDS"}, "times closer than this count as equal"},
      {"--verify", {}, "verify every copy"},
      {"--no-trash", {}, "delete files for good instead of moving them to the Trash"},
      {"--include-hidden", {}, "synchronise hidden files too"},
      {"--realtime", {}, "synchronise changes as they happen (with the schedule service)"},
      {"--log", {"TYPE"}, "none, single (one log file) or dynamic (one per run)"},
      {"--set", {"KEY=VALUE"}, "any other setting by its task-file key", true},
  };
  spec.MinArguments = spec.MaxArguments = 1;
  spec.Run = RunNew;
  return spec;
}

const TCommandRegistration kRegistration(MakeNewCommand);

}  // namespace
