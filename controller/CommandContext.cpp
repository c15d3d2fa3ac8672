#include "controller/CommandContext.h"

#include <cerrno>
#include <set>

#include "controller/ExitStatus.h"
#include "libs/base/StrUtils.h"
#include "libs/config/Config.h"
#include "libs/task/Task.h"
#include "libs/task/TaskGroup.h"
#include "libs/utils/FolderDisplay.h"
#include "platform/FolderAccess.h"
#include "platform/DirReader.h"
#include "platform/Folders.h"
#include "platform/SystemError.h"

TCommandContext::TCommandContext() = default;
TCommandContext::~TCommandContext() = default;

TConfig& TCommandContext::Config() {
  TConfig* config = TConfig::GetInstance();
  if (!FConfigLoaded) {
    FConfigLoaded = true;
    const std::string folder = config->ConfigFolder();
    if (folder.empty()) throw TControllerError(kExitFailure, "no configuration folder could be found or made");
    if (!platform::FolderExists(folder)) {
      // It could not be made: say so as a refusal when the folder above it refuses.
      std::string parent = folder;
      do {
        while (!parent.empty() && parent.back() == '/') parent.pop_back();
        const size_t slash = parent.find_last_of('/');
        parent.resize(slash == std::string::npos ? 0 : slash + 1);
      } while (!parent.empty() && !platform::FolderExists(parent));
      const int code = platform::FolderWriteAccess(parent.empty() ? "." : parent);
      throw TControllerError(code == EACCES || code == EROFS ? kExitNoPermission : kExitFailure,
                             "cannot make the configuration folder " + folder + ": " +
                                 config->LastFolderError());
    }
    // A damaged config.ini leaves its defaults in place, as it does for every program of
    // the engine; nothing a command does depends on more than the language.
    config->Load();
  }
  return *config;
}

std::string TCommandContext::ConfigFolder() { return Config().ConfigFolder(); }

namespace {

[[noreturn]] void Refused(const std::string& what, const std::string& folder, int code) {
  throw TControllerError(code == EACCES || code == EPERM || code == EROFS ? kExitNoPermission : kExitFailure,
                         "no permission to " + what + " the configuration folder " + folder + ": " +
                             platform::SystemErrorText(code));
}

}  // namespace

void TCommandContext::RequireReadable() {
  const std::string configFolder = ConfigFolder();
  if (int code = platform::FolderReadAccess(configFolder)) Refused("read", configFolder, code);
  const std::string tasks = Config().TaskGroupFolder();
  const int code = platform::FolderReadAccess(tasks);
  // A task-group folder that could not be made holds no tasks yet: nothing to refuse.
  if (code != 0 && code != ENOENT) Refused("read", tasks, code);
}

void TCommandContext::RequireWritable() {
  RequireReadable();
  TConfig& config = Config();
  for (const std::string& folder : {config.TaskGroupFolder(), config.ScheduleFolder(), config.DefaultLogFolder()}) {
    int code = platform::FolderWriteAccess(folder);
    if (code == 0) continue;
    // The folder is missing because it could not be made: the configuration folder is
    // the one that refuses.
    if (code == ENOENT) {
      code = platform::FolderWriteAccess(config.ConfigFolder());
      Refused("change", config.ConfigFolder(), code ? code : ENOENT);
    }
    Refused("change", folder, code);
  }
}

TTaskGroup& TCommandContext::Tasks() {
  if (!FTasks) {
    RequireReadable();
    FTasks = std::make_unique<TTaskGroup>();
    FTasks->Load();
    RequireTaskFilesReadable();
  }
  return *FTasks;
}

void TCommandContext::RequireTaskFilesReadable() {
  // The group skips a task file it cannot load; one this user may not read (task files
  // are private to their owner) is a refusal to say, not a task that is not there.
  const std::string folder = Config().TaskGroupFolder();
  std::set<std::string> loaded;
  for (int i = 0; i < FTasks->Count(); ++i) loaded.insert(FTasks->Items(i)->ID() + ".task");
  platform::TDirReader reader;
  if (reader.Open(folder) != 0) return;
  platform::TDirEntry entry;
  while (reader.Next(entry)) {
    const std::string name(entry.Name);
    if (entry.Kind != platform::TDirEntryKind::File || !EndsText(".task", name) || loaded.count(name)) continue;
    const int code = platform::FileReadAccess(folder + name);
    if (code == EACCES || code == EPERM)
      throw TControllerError(kExitNoPermission, "no permission to read the task file " + folder + name + ": " +
                                                    platform::SystemErrorText(code));
  }
}

TTask& TCommandContext::FindTask(const std::string& nameOrID) {
  if (nameOrID.empty()) throw TControllerError(kExitUnknownTask, "no task named \"\" (give an identifier or a name)");
  TTask* task = Tasks().FindTask(nameOrID);
  if (!task)
    throw TControllerError(kExitUnknownTask, "no task \"" + nameOrID + "\" in " + Config().TaskGroupFolder() +
                                                 " (quillmere list shows the tasks)");
  return *task;
}

void TCommandContext::SaveTask(TTask& task, bool created) {
  if (task.Save()) return;
  const std::string why = task.SaveError();
  if (created) task.Remove();
  throw TControllerError(kExitFailure, "task " + task.ID() + " could not be saved: " + why);
}

void TCommandContext::Print(const std::string& text) {
  // Whatever a command prints, a password written into an address never shows.
  const std::string shown = FolderDisplayText(text);
  std::fwrite(shown.data(), 1, shown.size(), stdout);
}
