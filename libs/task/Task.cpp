/*
 * Reads and writes a task's definition in its INI-style task file, using the task identifier as
 * the section name, along with its rename history, activity record and schedule file; it also
 * deletes or clones these files. Load reads each setting with a default, range-checks enumerations
 * and the sync method, and turns the old single network login into numbered keys, writing the file
 * back when that changed it. Save writes every key, rebuilds the numbered login and job families
 * from scratch, then writes the schedule. Clone relies on Save and Load both going by FTaskID and
 * Name: it saves this task under the copy's identity and loads the copy from that file.
 */
#include "libs/task/Task.h"

#include "libs/compare/FolderListing.h"
#include "libs/run/CommitGroup.h"
#include "libs/run/CopyThread.h"
#include "libs/task/CheckThread.h"
#include "libs/utils/FolderDisplay.h"

#include <algorithm>
#include <cstdio>

#include "libs/base/StrUtils.h"
#include "libs/config/Config.h"
#include "libs/config/IniFileEx.h"
#include "libs/task/ScheduleFile.h"
#include "libs/task/TaskGroup.h"
#include "libs/utils/NetworkFolder.h"
#include "libs/utils/PathUtils.h"
#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/PrivateFile.h"
#include "platform/SystemInfo.h"

namespace {

// The task file may hold network passwords: whatever this system writes of it is
// private to the user.
constexpr int kTaskFileMode = 0600;
// The log's own construction value of its size limit, KiB.
constexpr int32_t kDefaultLogFileSize = 1000;
// Ends numbered key families ("NetworkLoginPath0", "JobCategory0", ...).
constexpr const char* kNoValue = "NOVALUE";

// An enumeration stored as its ordinal; a number outside the enumeration takes the
// default, like text that does not convert.
template <class E>
E ReadEnum(const TIniFileEx& ini, const std::string& section, const char* key, E def, int last) {
  // A missing key and a stored number both go through the range check, so a stored -1, or any
  // number above `last`, comes back as def.
  const int32_t v = ini.ReadInteger(section, key, def);
  return v >= 0 && v <= last ? static_cast<E>(v) : def;
}

// 64-bit sizes are stored as 32-bit values: the low 32 bits, read back sign-extended.
int32_t Low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v & 0xFFFFFFFF)); }

// Builds the key of entry n of a numbered family: ("JobType", 3) gives "JobType3".
std::string Numbered(const char* family, size_t n) { return family + std::to_string(n); }

// Every key family that a job entry is written under; WriteJobs erases all of them first, so a
// save with fewer jobs leaves no higher-numbered entries behind.
const char* const kJobFamilies[] = {"JobCategory", "JobType", "JobExeName", "JobParam",
                                    "JobWorkingDir", "JobWait", "JobTimeout", "JobTimeoutAction",
                                    "JobHide", "JobDesc", "JobEnabled"};


}  // namespace

TTask::TTask(TTaskGroup* owner)
    : Exclusion([this](const std::string& path, std::vector<std::string>& counterparts) {
        TaskFolder.MapToAnotherSide(path, counterparts);
      }),
      FOwner(owner),
      FSnapshot(std::make_unique<TSnapshot>()),
      FFileQueue(std::make_unique<TFileQueue>(this)) {
  RenameInterval = 0;  // a new task's value; a task file without the key reads 60
  // A new task starts with one schedule item attached to this task.
  ScheduleItems.push_back(std::make_unique<TScheduleItem>(this));
  WireFileQueue();
}

void TTask::SetID(std::string_view value) {
  // Parses like a lenient 32-bit integer conversion: blanks and tabs are skipped, then one
  // optional sign, then digits up to the first non-digit; the rest is ignored.
  size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  int64_t n = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
    n = std::min<int64_t>(n * 10 + (value[i] - '0'), INT32_MAX);  // saturates like a 32-bit parse
  // %.4lld pads to four digits and keeps the sign in front: "  -7x" gives "-0007", and an empty
  // value gives "0000".
  FTaskID = Format("%.4lld", static_cast<long long>(negative ? -n : n));
}

std::string TTask::TaskFileName() const {
  // The folder string is joined to the identifier with no separator added: identifier 0007 gives
  // <TaskGroupFolder>0007.task.
  return TConfig::GetInstance()->TaskGroupFolder() + FTaskID + ".task";
}
std::string TTask::ActivityFileName() const {
  return TConfig::GetInstance()->DefaultLogFolder() + FTaskID + ".activity";
}
std::string TTask::RenameHistoryFileName() const {
  return TConfig::GetInstance()->RenameHistoryFolder() + FTaskID + ".rename";
}
std::string TTask::ScheduleFileName() const {
  return TConfig::GetInstance()->ScheduleFolder() + FTaskID;
}
std::string TTask::SnapshotFileName() const {
  return TConfig::GetInstance()->SnapshotFolder() + FTaskID + ".snapshot";
}

std::string TTask::SafeName() const { return RemoveInvalidFileChars(Name); }

// The group file argument is ignored; the task file is found from the identifier alone.
bool TTask::LoadFromFile(std::string_view taskID, const std::string& /*taskGroupFile*/) {
  SetID(taskID);
  return Load();
}

void TTask::ReadSyncMethod(const TIniFileEx& ini) {
  // A missing key reads as update. Any other value that is not one of the five methods
  // (SMV_NONE, a number from a newer version, text) must never run as some method the
  // user did not choose: it plans nothing, and the run says why (CheckConfiguration).
  FSyncMethodText = ini.ReadString(FTaskID, "SyncMethod", "");
  // Starting at update makes a missing or empty key load as SMV_UPDATE_TARGET; TryStrToInt is
  // consulted only for non-empty text, and FSyncMethodText keeps that text as written.
  int32_t v = SMV_UPDATE_TARGET;
  // Example: "-1" or "two" load as SMV_NONE.
  if (!FSyncMethodText.empty() && (!TryStrToInt(FSyncMethodText, v, true) || v < 0 || v > SMV_BI_SYNC_EXPAND))
    v = SMV_NONE;
  SyncMethod.Value = static_cast<TSyncMethodValue>(v);
}

bool TTask::Load() {
  // Cleared first, so an error from an earlier Load does not survive a successful reload.
  FLoadError.clear();
  TConfig* config = TConfig::GetInstance();
  TIniFileEx ini(TaskFileName());
  ini.SetFileMode(kTaskFileMode);  // only used when the legacy login is converted
  const std::string& s = FTaskID;
  Name = ini.ReadString(s, "Name", "");
  // No Name under this identifier counts as no task. A failed read reports the file's own error; a
  // readable file without the name reports that instead.
  if (Name.empty()) {
    FLoadError = ini.ReadFailed() ? ini.LastError()
                                  : "Task " + FTaskID + " has no name in " + ini.FileName();
    return false;
  }
  // Points the snapshot object at this identifier's snapshot file on every load.
  FSnapshot->SetFileName(SnapshotFileName());

  RealtimeEnabled = ini.ReadBool(s, "RealTimeEnabled", false);
  ini.ReadStrings(s, "SourceFolder", TaskFolder.SourceFolder());
  ini.ReadStrings(s, "TargetFolder", TaskFolder.TargetFolder());
  // Both lists always have one entry per pair. A damaged file with lists of different
  // lengths gets empty partners (which the configuration check refuses) rather than
  // losing a folder text at the next save.
  const size_t pairs = std::max(TaskFolder.SourceFolder().size(), TaskFolder.TargetFolder().size());
  TaskFolder.SourceFolder().resize(pairs);
  TaskFolder.TargetFolder().resize(pairs);
  // The real folders are derived from the folder texts, so they are refreshed only once both lists
  // have their final, equal length.
  TaskFolder.UpdateRealFolders();
  // One scratch vector serves as the read buffer for both filter lists.
  std::vector<std::string> lines;
  Inclusion.SetValue(ini.ReadStrings(s, "Inclusion", lines));
  Exclusion.SetValue(ini.ReadStrings(s, "Exclusion", lines));
  Exclusion.SystemFile = ini.ReadBool(s, "ExcludeSystem", false);
  // Hidden files are excluded unless the file says otherwise; the other attribute exclusions
  // default to off.
  Exclusion.HiddenFile = ini.ReadBool(s, "ExcludeHidden", true);
  Exclusion.ReadOnlyFile = ini.ReadBool(s, "ExcludeReadOnly", false);
  Exclusion.EmptyFolder = ini.ReadBool(s, "ExcludeEmptyFolder", false);
  Exclusion.NoExtFiles = ini.ReadBool(s, "NoExtFiles", false);
  Exclusion.SubFolders = ini.ReadBool(s, "ExcludeSubFolder", false);
  Exclusion.SmallSize = ini.ReadInteger(s, "SmallerSize", 0);
  Exclusion.GreaterSize = ini.ReadInteger(s, "GreaterSize", 0);
  Exclusion.BeforeDateEnabled = ini.ReadBool(s, "DateBeforeEnabled", false);
  // Each date is read only when enabled. A disabled date keeps the value the filter already held;
  // an enabled date with no stored key becomes the time of loading.
  if (Exclusion.BeforeDateEnabled) Exclusion.BeforeDate = ini.ReadDateTime(s, "DateBefore", Now());
  Exclusion.AfterDateEnabled = ini.ReadBool(s, "DateAfterEnabled", false);
  if (Exclusion.AfterDateEnabled) Exclusion.AfterDate = ini.ReadDateTime(s, "DateAfter", Now());
  Exclusion.OlderDays = ini.ReadInteger(s, "DaysOlder", 300);
  ReadSyncMethod(ini);

  LoadLastSync();

  LogFile.LogType = ReadEnum(ini, s, "LogType", ltSingleLog, ltDynamicLog);
  const std::string logFolder = config->DefaultLogFolder();
  LogFile.LogFilePath = ini.ReadString(s, "LogFilePath", "");
  // Empty log locations fall back to names built from the task name: a task named Backup gets
  // <DefaultLogFolder>Backup.log and the folder <DefaultLogFolder>Backup.
  if (LogFile.LogFilePath.empty()) LogFile.LogFilePath = logFolder + SafeName() + ".log";
  LogFile.LogsFolder = ini.ReadString(s, "LogFolder", "");
  if (LogFile.LogsFolder.empty()) LogFile.LogsFolder = logFolder + SafeName();
  LogFile.OnlyLastSync = ini.ReadBool(s, "LogOnlyLastSync", false);
  LogFile.DynamicLogFilePath = ini.ReadString(s, "LogDynamicFilePath", "");
  LogFile.SizeLimitation = ini.ReadBool(s, "LogFileSizeLimitation", false);
  LogFile.LogFileSize = ini.ReadInteger(s, "LogFileSize", kDefaultLogFileSize);

  ThreadNumber = ini.ReadInteger(s, "ThreadNumber", 2);
  TargetNameConversion = ReadEnum(ini, s, "TargetNameConv", ncNo, ncChangeExt);
  TargetNameRule = ini.ReadString(s, "TargetNameRule", "");
  SourceNameConversion = ReadEnum(ini, s, "SourceNameConv", ncNo, ncChangeExt);
  SourceNameRule = ini.ReadString(s, "SourceNameRule", "");
  RenameInterval = ini.ReadInteger(s, "RenameInterval", 60);
  // Order matters here: the conversion settings, then refreshed rules, then an emptied history
  // refilled from the rename file. A failing history read returns here and leaves every later
  // setting as it was before the call.
  RefreshRenameRules();
  ClearRenameHistory();
  if (!ReadRenameHistoryFile()) return false;

  TimeAccuracy = ini.ReadInteger(s, "TimeAccuracy", 0);
  ini.ReadStrings(s, "RenameRules", RenameRules);
  // The current member values serve as defaults, so a missing key keeps what the task already
  // holds (true and false on a new task).
  UseRecycleBin = ini.ReadBool(s, "UseRecyclebin", UseRecycleBin);
  CopyPermission = ini.ReadBool(s, "CopyPermission", CopyPermission);
  Verification = ini.ReadBool(s, "Verification", false);
  ConflictOption = ReadEnum(ini, s, "ConflictOption", coSkip, coAuto);
  SpeedOpt = ini.ReadInteger(s, "SpeedOption", 0);
  RealTimeDelay = ini.ReadInteger(s, "RealtimeDelay", 0);
  UseServer = ini.ReadBool(s, "UseServ", false);
  ini.ReadStrings(s, "IndividualSourceFile", IndividualFiles.SourceFiles);
  ini.ReadStrings(s, "IndividualTargetFile", IndividualFiles.TargetFiles);

  // Must follow the folder reads: the old-login conversion takes its share path from the loaded
  // folder lists.
  ReadNetworkLogins(ini);

  ComparisonRule = ReadEnum(ini, s, "ComparisonRule", crFileTime, crFileCRC);
  // Only a load that gets this far marks the task as saved; an early return leaves IsNewTask
  // unchanged.
  IsNewTask = false;

  ReadJobs(ini);

  NotifyCondition = ReadEnum(ini, s, "NotifyCondition", ncDisabled, ncEnabled);
  NotifyOnSuccess = ini.ReadBool(s, "NotifyOnSuccess", false);
  NotifyOnFailure = ini.ReadBool(s, "NotifyOnFailure", false);
  NotifyNotSendNoFileSync = ini.ReadBool(s, "NotifyOnNoFile", false);
  // The file is written back only when reading changed it. A failed write is recorded in
  // LoadError, but Load still returns true and keeps the converted login in memory.
  if (ini.Modified() && !ini.UpdateFile())
    FLoadError = "Could not update " + ini.FileName() + ": " + ini.LastError();

  ReadSchedule();
  return true;
}

void TTask::ReadNetworkLogins(TIniFileEx& ini) {
  const std::string& s = FTaskID;
  // A reload replaces the logins: appending again would duplicate each of them, and
  // the next Save would write the duplicates back.
  NetworkLogins.clear();
  // Entries are read from 0 upward until the first missing path, so a gap hides everything after
  // it: paths 0, 1 and 3 load as two logins.
  for (size_t n = 0;; ++n) {
    // The sentinel default tells a missing key apart from a stored empty path; an empty path still
    // counts as an entry.
    const std::string path = ini.ReadString(s, Numbered("NetworkLoginPath", n), kNoValue);
    if (path == kNoValue) break;
    TNetworkLoginInfo login;
    login.Netfolder = path;
    login.UserName = ini.ReadString(s, Numbered("NetworkLoginName", n), "");
    login.Password = ini.ReadString(s, Numbered("NetworkLoginPasswd", n), "");
    NetworkLogins.push_back(std::move(login));
  }

  // The single login of older files moves into the numbered form in the same write
  // that removes the old keys, so a run that never saves the task cannot lose it.
  const bool legacy = ini.ValueExists(s, "NetworkLoginType") ||
                      ini.ValueExists(s, "NetworkLoginName") ||
                      ini.ValueExists(s, "NetworkLoginPasswd");
  if (!legacy) return;
  // Only login type 2 becomes a numbered entry; for any other type the old keys are simply
  // deleted.
  if (ini.ReadInteger(s, "NetworkLoginType", 0) == 2) {
    TNetworkLoginInfo login;
    login.UserName = ini.ReadString(s, "NetworkLoginName", "");
    login.Password = ini.ReadString(s, "NetworkLoginPasswd", "");
    // The old login had no path of its own. It is attached to the first network folder, or to an
    // empty path when there is none.
    login.Netfolder = FirstShareFolder();
    // Takes the next number after those read above: 2 when NetworkLoginPath0 and NetworkLoginPath1
    // exist.
    const size_t n = NetworkLogins.size();
    ini.WriteString(s, Numbered("NetworkLoginPath", n), login.Netfolder);
    ini.WriteString(s, Numbered("NetworkLoginName", n), login.UserName);
    ini.WriteString(s, Numbered("NetworkLoginPasswd", n), login.Password);
    NetworkLogins.push_back(std::move(login));
  }
  ini.DeleteKey(s, "NetworkLoginType");
  ini.DeleteKey(s, "NetworkLoginName");
  ini.DeleteKey(s, "NetworkLoginPasswd");
}

std::string TTask::FirstShareFolder() const {
  for (const auto* list : {&TaskFolder.SourceFolder(), &TaskFolder.TargetFolder()})
    for (const auto& folder : *list)
      if (IsNetworkPath(folder)) return folder;
  return std::string();
}

void TTask::ReadJobs(const TIniFileEx& ini) {
  const std::string& s = FTaskID;
  // All four lists are emptied first, so a reload does not append to the jobs already held.
  JobsBeforeRun.clear();
  JobsAfterRun.clear();
  JobsBeforeRealtime.clear();
  JobsAfterRealtime.clear();
  TAdditionalJobList* lists[] = {&JobsBeforeRun, &JobsAfterRun, &JobsBeforeRealtime,
                                 &JobsAfterRealtime};
  for (size_t n = 0;; ++n) {
    // Read as text only to detect absence with the sentinel; as with the logins, the first missing
    // JobCategory ends the family.
    if (ini.ReadString(s, Numbered("JobCategory", n), kNoValue) == kNoValue) break;
    const int32_t category = ini.ReadInteger(s, Numbered("JobCategory", n), 0);
    // No job class fits another type (an entry of a newer version): it is not kept,
    // like an entry of an unknown category.
    std::unique_ptr<TAdditionalJob> job = CreateAdditionalJob(ini.ReadInteger(s, Numbered("JobType", n), 0));
    // A skipped entry still advances n, so the entries after it still load.
    if (!job || category < 0 || category > 3) continue;
    job->ExeName = ini.ReadString(s, Numbered("JobExeName", n), "");
    job->Param = ini.ReadString(s, Numbered("JobParam", n), "");
    job->WorkingDir = ini.ReadString(s, Numbered("JobWorkingDir", n), "");
    job->Wait = ini.ReadBool(s, Numbered("JobWait", n), false);
    job->Timeout = ini.ReadInteger(s, Numbered("JobTimeout", n), 30);
    job->TimeoutAction = ReadEnum(ini, s, Numbered("JobTimeoutAction", n).c_str(), taIgnore, taKill);
    job->Hide = ini.ReadBool(s, Numbered("JobHide", n), false);
    job->CustomDesc = ini.ReadString(s, Numbered("JobDesc", n), "");
    job->Enabled = ini.ReadBool(s, Numbered("JobEnabled", n), true);
    // category indexes lists in the same order WriteJobs uses: 0 before run, 1 after run, 2 before
    // real-time, 3 after real-time.
    lists[category]->push_back(std::move(job));
  }
}

bool TTask::ReadRenameHistoryFile() {
  const std::string path = RenameHistoryFileName();
  std::string text, error;
  switch (platform::ReadWholeFile(path, text, &error)) {
    // A missing file succeeds, leaving the history as Load cleared it.
    case platform::TReadFileResult::Missing: return true;
    case platform::TReadFileResult::Failed:
      FLoadError = "Could not read the rename history " + path + ": " + error;
      return false;
    case platform::TReadFileResult::Ok: break;
  }
  // A history that does not parse fails Load, with the parser's message in LoadError.
  if (!ParseRenameHistory(SplitLines(text), RenameHistory(), error)) {
    FLoadError = "The rename history " + path + " is damaged: " + error;
    return false;
  }
  return true;
}

void TTask::ReadSchedule() {
  TConfig* config = TConfig::GetInstance();
  // Old schedule files in the configuration folder are converted before this task's schedule file
  // is read; the schedule folder is passed as a callback rather than a path.
  ConvertLegacySchedules(config->ConfigFolder(), [config] { return config->ScheduleFolder(); });
  TScheduleEvents events;
  // The items read get this task as their AttachedTask; the four event flags come back separately
  // and are copied into the task.
  ReadScheduleFile(ScheduleFileName(), this, ScheduleItems, events);
  ScheduleOnLogoff = events.OnLogoff;
  ScheduleOnShutdown = events.OnShutdown;
  ScheduleOnStartup = events.OnStartup;
  ScheduleOnInsertion = events.OnInsertion;
}

bool TTask::Save() {
  FSaveError.clear();
  TIniFileEx ini(TaskFileName());
  ini.SetFileMode(kTaskFileMode);
  const std::string& s = FTaskID;
  ini.WriteString(s, "ID", FTaskID);
  ini.WriteString(s, "Name", Name);
  ini.WriteBool(s, "RealTimeEnabled", RealtimeEnabled);
  // The ordinal is written, so a method loaded as SMV_NONE is saved as SMV_NONE, and the text kept
  // in FSyncMethodText is not written back.
  ini.WriteInteger(s, "SyncMethod", SyncMethod.Value);
  ini.WriteStrings(s, "SourceFolder", TaskFolder.SourceFolder());
  ini.WriteStrings(s, "TargetFolder", TaskFolder.TargetFolder());
  // Refreshes the derived real folders from the texts just written, as Load does after reading
  // them.
  TaskFolder.UpdateRealFolders();
  ini.WriteStrings(s, "Inclusion", Inclusion.Value());
  ini.WriteStrings(s, "Exclusion", Exclusion.Value());
  ini.WriteBool(s, "ExcludeSystem", Exclusion.SystemFile);
  ini.WriteBool(s, "ExcludeHidden", Exclusion.HiddenFile);
  ini.WriteBool(s, "ExcludeReadOnly", Exclusion.ReadOnlyFile);
  ini.WriteBool(s, "ExcludeEmptyFolder", Exclusion.EmptyFolder);
  ini.WriteBool(s, "NoExtFiles", Exclusion.NoExtFiles);
  ini.WriteBool(s, "ExcludeSubFolder", Exclusion.SubFolders);
  ini.WriteInteger(s, "SmallerSize", Low32(Exclusion.SmallSize));
  ini.WriteInteger(s, "GreaterSize", Low32(Exclusion.GreaterSize));
  ini.WriteBool(s, "DateBeforeEnabled", Exclusion.BeforeDateEnabled);
  // Both dates are written whether or not they are enabled, so a later enable finds the last
  // chosen value.
  ini.WriteDateTime(s, "DateBefore", Exclusion.BeforeDate);
  ini.WriteBool(s, "DateAfterEnabled", Exclusion.AfterDateEnabled);
  ini.WriteDateTime(s, "DateAfter", Exclusion.AfterDate);
  ini.WriteInteger(s, "DaysOlder", Exclusion.OlderDays);

  // The activity file is written separately from the task file; its result is kept in ok while the
  // remaining writes go ahead.
  bool ok = SaveLastSync();

  ini.WriteInteger(s, "LogType", LogFile.LogType);
  ini.WriteString(s, "LogFilePath", LogFile.LogFilePath);
  ini.WriteString(s, "LogFolder", LogFile.LogsFolder);
  ini.WriteBool(s, "LogOnlyLastSync", LogFile.OnlyLastSync);
  ini.WriteString(s, "LogDynamicFilePath", LogFile.DynamicLogFilePath);
  ini.WriteBool(s, "LogFileSizeLimitation", LogFile.SizeLimitation);
  ini.WriteInteger(s, "LogFileSize", Low32(LogFile.LogFileSize));
  ini.WriteInteger(s, "ThreadNumber", ThreadNumber);
  ini.WriteInteger(s, "SourceNameConv", SourceNameConversion);
  ini.WriteString(s, "SourceNameRule", SourceNameRule);
  ini.WriteInteger(s, "TargetNameConv", TargetNameConversion);
  ini.WriteString(s, "TargetNameRule", TargetNameRule);
  ini.WriteInteger(s, "RenameInterval", RenameInterval);
  ini.WriteInteger(s, "TimeAccuracy", TimeAccuracy);
  ini.WriteStrings(s, "RenameRules", RenameRules);
  ini.WriteBool(s, "UseRecyclebin", UseRecycleBin);
  ini.WriteBool(s, "CopyPermission", CopyPermission);
  ini.WriteBool(s, "Verification", Verification);
  ini.WriteInteger(s, "ConflictOption", ConflictOption);
  ini.WriteInteger(s, "SpeedOption", SpeedOpt);
  ini.WriteInteger(s, "RealtimeDelay", RealTimeDelay);
  ini.WriteBool(s, "UseServ", UseServer);
  ini.WriteStrings(s, "IndividualSourceFile", IndividualFiles.SourceFiles);
  ini.WriteStrings(s, "IndividualTargetFile", IndividualFiles.TargetFiles);

  WriteNetworkLogins(ini);

  ini.WriteInteger(s, "ComparisonRule", ComparisonRule);
  // Clamps the selected pair to the last existing one: index 3 with two pairs becomes 1.
  TaskFolder.SetFolderIndex(std::min(TaskFolder.FolderIndex(), TaskFolder.FolderCount() - 1));
  IsNewTask = false;
  ChangedSettings.Clear();

  WriteJobs(ini);

  ini.WriteInteger(s, "NotifyCondition", NotifyCondition);
  ini.WriteBool(s, "NotifyOnSuccess", NotifyOnSuccess);
  ini.WriteBool(s, "NotifyOnFailure", NotifyOnFailure);
  ini.WriteBool(s, "NotifyOnNoFile", NotifyNotSendNoFileSync);
  // A task-file write error replaces any message SaveLastSync left in SaveError; the schedule
  // error below is kept only when no earlier error was recorded.
  if (!ini.UpdateFile()) {
    FSaveError = "Could not write " + ini.FileName() + ": " + ini.LastError();
    ok = false;
  }

  TScheduleEvents events;
  events.OnLogoff = ScheduleOnLogoff;
  events.OnShutdown = ScheduleOnShutdown;
  events.OnStartup = ScheduleOnStartup;
  events.OnInsertion = ScheduleOnInsertion;
  std::string error;
  // The schedule file gets the items, the four event flags and RealtimeEnabled, and it is written
  // even when the task file failed.
  if (!WriteScheduleFile(ScheduleFileName(), ScheduleItems, events, RealtimeEnabled, &error)) {
    if (FSaveError.empty()) FSaveError = "Could not write the schedule: " + error;
    ok = false;
  }
  return ok;
}

void TTask::WriteNetworkLogins(TIniFileEx& ini) {
  const std::string& s = FTaskID;
  // The old families are erased first, so entries are renumbered densely from 0 and no
  // higher-numbered entries remain from an earlier save.
  ini.EraseStrings(s, "NetworkLoginPath");
  ini.EraseStrings(s, "NetworkLoginName");
  ini.EraseStrings(s, "NetworkLoginPasswd");
  size_t n = 0;
  for (const auto& login : NetworkLogins) {
    // Skipped logins take no number, which leaves no gap for the reader to stop at; a login no
    // folder uses is not written, so it is gone after the next Load.
    if (!TaskFolder.FindLoginPath(login.Netfolder)) continue;  // no folder uses it any more
    ini.WriteString(s, Numbered("NetworkLoginPath", n), login.Netfolder);
    ini.WriteString(s, Numbered("NetworkLoginName", n), login.UserName);
    ini.WriteString(s, Numbered("NetworkLoginPasswd", n), login.Password);
    ++n;
  }
}

void TTask::WriteJobs(TIniFileEx& ini) {
  const std::string& s = FTaskID;
  for (const char* family : kJobFamilies) ini.EraseStrings(s, family);
  const TAdditionalJobList* lists[] = {&JobsBeforeRun, &JobsAfterRun, &JobsBeforeRealtime,
                                       &JobsAfterRealtime};
  size_t n = 0;
  // One counter runs across all categories: two before-run jobs and one after-run job become
  // entries 0 and 1 (category 0) and entry 2 (category 1).
  for (int category = 0; category < 4; ++category) {
    for (const auto& job : *lists[category]) {
      ini.WriteInteger(s, Numbered("JobCategory", n), category);
      // CreateAdditionalJob turns this type back into a job of the same class when the file is
      // loaded.
      ini.WriteInteger(s, Numbered("JobType", n), job->JobType());
      ini.WriteString(s, Numbered("JobExeName", n), job->ExeName);
      ini.WriteString(s, Numbered("JobParam", n), job->Param);
      ini.WriteString(s, Numbered("JobWorkingDir", n), job->WorkingDir);
      ini.WriteBool(s, Numbered("JobWait", n), job->Wait);
      ini.WriteInteger(s, Numbered("JobTimeout", n), job->Timeout);
      ini.WriteInteger(s, Numbered("JobTimeoutAction", n), job->TimeoutAction);
      ini.WriteBool(s, Numbered("JobHide", n), job->Hide);
      ini.WriteString(s, Numbered("JobDesc", n), job->CustomDesc);
      ini.WriteBool(s, Numbered("JobEnabled", n), job->Enabled);
      ++n;
    }
  }
}

TNetworkLoginInfo* TTask::FindLogin(const std::string& path) {
  // Matching by network root lets any path below a share find that share's login; when there are
  // duplicates, the first stored login wins.
  const std::string root = GetNetworkRoot(path);
  for (auto& login : NetworkLogins)
    if (SameText(login.Netfolder, root)) return &login;
  return nullptr;
}

std::string TTask::DirIsListing() const {
  std::lock_guard<std::recursive_mutex> lock(FCSStatus);
  // Only ever shown: a login's password never leaves with it.
  return FolderDisplayText(FDirIsListing);
}

void TTask::SetDirIsListing(const std::string& folder) {
  std::lock_guard<std::recursive_mutex> lock(FCSStatus);
  FDirIsListing = folder;
}

bool TTask::IsFirstRun() const { return !FSnapshot->IsExists(); }

TConnInfo& TTask::ConnInfo() {
  for (int i = 0; i < TaskFolder.FolderCount(); ++i) {
    for (const std::string& folder : {TaskFolder.GetRealTargetFolder(i), TaskFolder.GetRealSourceFolder(i)}) {
      TRemoteUrl url;
      if (!ParseRemoteUrl(folder, url)) continue;
      FillConnInfo(url.Scheme, url.User, url.Host, url.Port, url.Path, FConnInfo);
      return FConnInfo;
    }
  }
  // Without any remote folder the data is cleared, and Login gets the placeholder "login".
  FConnInfo.Clear();
  FConnInfo.Login = "login";
  return FConnInfo;
}

std::unique_ptr<TFTPClient> TTask::NewFTPClient() { return NewFTPClient(ConnInfo()); }

std::unique_ptr<TFTPClient> TTask::NewFTPClient(const TConnInfo& info) {
  auto client = std::make_unique<TFTPClient>();
  client->Hostname = info.Hostname;
  client->Login = info.Login;
  client->Password = info.Password;
  client->Protocol = info.Protocol;
  client->Port = info.Port;
  client->CredentialProblem = info.CredentialProblem;
  // ftps:// on port 990 is implicit TLS; on any other port AUTH TLS.
  client->ImplicitTls = info.Protocol == rpFTPS && info.Port == 990;
  const std::string ssh = platform::HomeFolder() + "/.ssh/";
  client->KnownHostsFile = ssh + "known_hosts";
  client->IdentityFiles = {ssh + "id_ed25519", ssh + "id_ecdsa", ssh + "id_rsa"};
  client->CertsFolder = TConfig::GetInstance()->ConfigFolder() + "Certs";
  // Converts the local standard-time offset from minutes to seconds.
  client->UtcOffsetSeconds = platform::StandardUtcOffsetMinutes() * 60;
  return client;
}

void TTask::Remove() {
  // The run lifecycle resets the run state to a preview first (Reset(rtPreview)).
  TConfig* config = TConfig::GetInstance();
  platform::DeleteFileIfExists(TaskFileName());
  platform::DeleteFileIfExists(ActivityFileName());
  // Unlike the other files, this one is found by the safe task name, not the identifier, so it is
  // the file of the task's current Name.
  platform::DeleteFileIfExists(config->SnapshotFolder() + SafeName() + ".db3");
  platform::DeleteFileIfExists(ScheduleFileName());
  platform::DeleteFileIfExists(RenameHistoryFileName());
  // The last-sync snapshot goes too: identifiers are reused, and a new task that found
  // an old snapshot under its identifier would take files that were never synchronised
  // by it for deleted ones.
  platform::DeleteFileIfExists(SnapshotFileName());
}

TTask* TTask::Clone() {
  if (!FOwner) return nullptr;
  TTask* copy = FOwner->NewTask();
  // Counts up while the group already has a task of that name: with "A (copy 1)" taken, the copy
  // becomes "A (copy 2)". An empty Name skips the search.
  std::string name = Name + " (copy 1)";
  for (int b = 2; !Name.empty() && FOwner->FindTask(name); ++b)
    name = Name + " (copy " + std::to_string(b) + ")";
  copy->Name = name;

  // This task's definition is written under the new identity, then read back into the copy.
  {
    // Save writes under FTaskID and Name, so both take the copy's values for the call and are
    // restored afterwards; that Save also writes this task's activity record and schedule under
    // the copy's identifier.
    const std::string ownId = FTaskID, ownName = Name;
    FTaskID = copy->ID();
    Name = name;
    Save();
    FTaskID = ownId;
    Name = ownName;
  }
  // Reads everything just written back into the copy: folders, filters, logins, jobs and schedule.
  copy->Load();
  copy->LastSync = "(Not run yet)";
  copy->ErrorState = copy->LastErrorState = esNone;
  copy->Snapshot().SetLastCRC(0);  // the copy has no snapshot of its own yet
  // This second Save overwrites the activity record that the first Save wrote from this task's run
  // history.
  copy->Save();
  return copy;
}
