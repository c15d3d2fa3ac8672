// TConfig: the process-wide configuration singleton. It locates the configuration folder
// (see ConfigFolder.h) and its fixed sub-folders, loads config.ini (shared with the
// controlling program, which owns the file), offers one-shot accesses to that file, the
// predefined path variables and the schedule-log database.
//
// Lifetime: made on first GetInstance, freed by the main routine with FreeInstance
// (which closes the database). Threads: filled on the main thread before workers start;
// afterwards workers only read it (folder properties, PredefinedVariables). Folder
// properties create their folder on every call; a folder that cannot be created is
// still returned (the file operation that uses it then fails with its own error) and
// the reason is kept in LastFolderError.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libs/base/DateTime.h"
#include "libs/base/TaskTypes.h"
#include "libs/config/ConfigFolder.h"
#include "libs/config/ParamParser.h"
#include "libs/config/ScheduleLogDB.h"

class TConfig {
 public:
  static TConfig* GetInstance();
  // Frees the singleton (main thread, at exit, after every worker has ended).
  static void FreeInstance();

  // Reads config.ini; a missing file leaves every default. False when a value could not
  // be used (a LastTaskID that is not a number, an unreadable file): the reason is in
  // LoadError, the key keeps its default and the rest of the file is still loaded.
  bool Load();
  const std::string& LoadError() const { return FLoadError; }
  // Runs `listener` at the end of every Load, on the loading thread, in the order added, for
  // every instance: what higher floors derive from the configuration (the texts of the
  // loaded language) follows it without the configuration knowing them. Add before any
  // Load races with it (static initialisation or the main thread before workers start).
  static void AddLoadListener(std::function<void()> listener);
  // Writes every stored field back and flushes (the file gets mode 0600: it holds the
  // mail password). False with the reason in SaveError.
  bool Save();
  const std::string& SaveError() const { return FSaveError; }

  // One-shot accesses to config.ini: each opens the file, does one thing and closes it.
  int32_t ReadInteger(const std::string& section, const std::string& ident, int32_t def);
  bool WriteInteger(const std::string& section, const std::string& ident, int32_t value);
  bool ValueExists(const std::string& section, const std::string& ident);
  std::vector<std::string>& ReadStrings(const std::string& section, const std::string& ident,
                                        std::vector<std::string>& values, int maxLines = 0);
  bool WriteStrings(const std::string& section, const std::string& ident,
                    const std::vector<std::string>& values);

  // Folders, each ending with "/". ConfigFolder is resolved once per process.
  std::string ConfigFolder();
  std::string ConfigFile() { return ConfigFolder() + "config.ini"; }
  std::string SnapshotFolder() { return SubFolder("Snapshot"); }
  std::string DefaultLogFolder() { return SubFolder("Logs"); }
  std::string TaskGroupFolder() { return SubFolder("Task Groups"); }
  std::string RenameHistoryFolder() { return SubFolder("Rename"); }
  std::string DebugFolder() { return SubFolder("Debug"); }
  std::string ScheduleFolder() { return SubFolder("Schedule"); }
  std::string LastFolderError();
  // Resolves the configuration folder from `sources` instead of the environment; only
  // before the first ConfigFolder call (tests, portable set-ups).
  void SetConfigFolderSources(const TConfigFolderSources& sources);

  // "%DATE%=20130302", "%TIME%=090507", ... "%CONFIG_DIR%=<folder>/", from one reading
  // of the clock. A fresh list on every call, so callers on any thread own their copy.
  std::vector<std::string> PredefinedVariables();
  std::vector<std::string> PredefinedVariablesAt(TDateTime now);

  // The schedule-log database (Logs/ScheduleLog.db3), opened and given its tables on
  // first use; null when that fails, with the reason in `error`. Later calls retry.
  TSQLiteDatabase* DBScheduleLog(std::string* error = nullptr);

  bool ShowSmartTip() const { return FShowSmartTip; }
  void SetShowSmartTip(bool v) { FShowSmartTip = v; }
  bool ShowBalloonTip() const { return FShowBalloonTip; }
  void SetShowBalloonTip(bool v) { FShowBalloonTip = v; }
  int64_t LastID() const { return FLastID; }
  void SetLastID(int64_t v) { FLastID = v; }

  TCommandLineInfo CmdLineInfo;

  // Stored in config.ini (see Load for the keys).
  std::vector<std::string> RecentTaskGroup;  // oldest first
  int32_t MainFormTop = 0, MainFormLeft = 0, MainFormWidth = 0, MainFormHeight = 0,
          MainFormState = 0;
  int32_t TaskHeight = 0, BasicInfoWidth = 0;
  int32_t SimpleFormTop = 0, SimpleFormLeft = 0;
  int32_t PRunFormTop = 0, PRunFormLeft = 0, PRunFormWidth = 0, PRunFormHeight = 0,
          PRunFormState = 0;
  int32_t SchedulerFormTop = 0, SchedulerFormLeft = 0, SchedulerFormWidth = 720,
          SchedulerFormHeight = 560, SchedulerFormState = 0;
  TDateTime SchedulerFormLastOpened = 0;
  int32_t ProgressFormTop = 0, ProgressFormLeft = 0, ProgressFormWidth = 0,
          ProgressFormHeight = 0, ProgressFormState = 0;
  int32_t EventViewerFormTop = 0, EventViewerFormLeft = 0, EventViewerFormWidth = 0,
          EventViewerFormHeight = 0, EventViewerFormState = 0;
  int32_t SyncInfoTop = 0, SyncInfoLeft = 0, SyncInfoWidth = 0, SyncInfoHeight = 0;
  bool ShowSkippedItem = false, ShowSummary = true, ShowBytes = false, StopImmediately = true;
  std::string LastOpenedDirectory, LastIndividualDirectory, LastExportedDirectory;
  TActionDecriptionType ActionDecriptionType = adtText;
  bool AutoRemove = false;
  int32_t ProgressTabIndex = 0;
  bool OnlyErrorItems = false;
  bool ShowSizeColumn = false, ShowTimeColumn = false, ShowInByte = false;
  TViewType ViewType = vtAll;
  bool ShowCloseHint = true, ShowTipInScheduler = true, SchedulerMinimized = false,
       SchedulerNoAutoStart = false;
  std::string Language;
  bool UsingOSCopy = false;
  std::string LastActiveTask;
  bool CloseMinimize = false;
  std::vector<std::string> UserVariables;  // name=value lines
  bool AutoScroll = false;
  int32_t RecentLog = 0;
  TRealtimeLogType RealtimeLogType = rtLastItems;
  std::string EmailServerAddr;
  int32_t EmailServerPort = 0;
  TEmailSecureType EmailSecureType = estNo;
  bool EmailServerLogin = false;
  std::string EmailServerUserName;
  std::string EmailServerPassword;  // never logged or shown
  std::string Recipients;
  std::string FromName, FromAddr;

  // Run-time values, not stored.
  std::vector<std::string> IDList;
  bool DebugMode = false;
  TSortCriteria SortCriteria = scProperty;
  bool ShowSyncInfo = false, AutoShutDown = false, SchedulerAutoShutDown = false;
  int32_t TaskErrorOccurs = 0;
  bool ExitConfirm = false;
  int32_t SourceColumnNumber = 0;
  bool Simultaneously = true;
  bool IsFirstUse = false;

  static constexpr const char* DefaultFromName = "Quillmere Notification";
  static constexpr const char* DefaultFromAddr = "no-reply@quillmere.example";

 private:
  TConfig() = default;
  std::string SubFolder(const char* name);

  std::mutex FFolderLock;  // workers may ask for a folder first
  bool FFolderResolved = false;
  bool FHaveSources = false;
  TConfigFolderSources FSources;
  std::string FConfigFolder;
  std::string FLastFolderError;
  std::string FResolveError;  // why the configuration folder itself could not be made
  std::string FLoadError, FSaveError;
  int64_t FLastID = 0;
  bool FShowSmartTip = false, FShowBalloonTip = false;
  std::mutex FDBLock;
  std::unique_ptr<TSQLiteDatabase> FDBScheduleLog;
};

// The interface language: `configured` when its language file exists in
// `languagesFolder` (QMRes-<name>.ini); when empty, the name for `languageId` (primary
// language in the low bits, sub-language above bit 10); "English" when no file exists.
std::string ChooseLanguage(const std::string& configured, int languageId,
                           const std::string& languagesFolder);
