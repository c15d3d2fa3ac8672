// TTask: one synchronisation task as the user defined it (folder pairs, method,
// filters, naming, logging, network logins, jobs, notifications, schedules) and the
// state of its runs. This header holds the definition and its files:
//   TaskGroupFolder/<id>.task        the task file (Load, Save)
//   DefaultLogFolder/<id>.activity   the outcome of the last run (LoadLastSync, SaveLastSync)
//   RenameHistoryFolder/<id>.rename  the rename history (read by Load)
//   ScheduleFolder/<id>              the schedule items (read by Load, written by Save)
// The run-time members (Run, Stop, Reset, SetStatus, the check and copy threads, the
// progress figures) live in TaskRun.cpp; see the block "The run lifecycle" below.
//
// Ownership: the task owns every member below (lists, filters, jobs, schedule items,
// logins, snapshot); its owner (a TTaskGroup, or nothing) owns the task.
// Threads: Load and Save run on one thread at a time and take no lock; during a run the
// workers only read the settings. DirIsListing is guarded by the status lock.
// Failures are results: Load and Save return false and say why in LoadError/SaveError;
// no text they produce ever contains a password.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "libs/base/DateTime.h"
#include "libs/base/Notifier.h"
#include "libs/base/TaskTypes.h"
#include "libs/compare/FileQueue.h"
#include "libs/compare/Filter.h"
#include "libs/compare/ItemTaskLink.h"
#include "libs/compare/Snapshot.h"
#include "libs/compare/TaskInfo.h"
#include "libs/run/Log.h"
#include "libs/remote/FTPClient.h"
#include "libs/task/AdditionalJob.h"
#include "libs/task/ConnInfo.h"
#include "libs/task/EnumSet.h"
#include "libs/task/IndividualFiles.h"
#include "libs/task/NameConversion.h"
#include "libs/task/NetworkLogin.h"
#include "libs/task/RootGuard.h"
#include "libs/task/ScheduleItem.h"
#include "libs/task/SyncMethod.h"
#include "libs/task/TaskFolder.h"
#include "platform/RunLock.h"

class TCheckThread;
class TCommitGroup;
class TCopyThread;
class TFolderListing;
struct TListingContext;
class TIniFileEx;
class TTaskGroup;
struct TCopyRunContext;

// The naming settings (TargetNameConversion, SourceNameRule, RenameInterval, RenameRules,
// the extension pairs, the rename history, ConvertFileName) come from TNameConversionRules;
// TimeAccuracy and UseServer, which every item reads, from TItemTaskLink.
class TTask : public TNameConversionRules, public TItemTaskLink {
 public:
  explicit TTask(TTaskGroup* owner = nullptr);
  ~TTask();
  TTask(const TTask&) = delete;
  TTask& operator=(const TTask&) = delete;

  // The identifier: the leading decimal number of `value` written with at least four
  // digits ("7" -> "0007", "12345" -> "12345", "abc" -> "0000").
  const std::string& ID() const { return FTaskID; }
  void SetID(std::string_view value);
  TTaskGroup* Owner() const { return FOwner; }

  // The task's files (folders from the configuration; asking creates the folder).
  std::string TaskFileName() const;
  std::string ActivityFileName() const;
  std::string RenameHistoryFileName() const;
  std::string ScheduleFileName() const;
  std::string SnapshotFileName() const;

  // Reads the task file, the last-sync record, the rename history and the schedule file.
  // False when the task file holds no Name for this identifier (only Name changes then),
  // or when the rename history cannot be read (LoadError says why).
  bool Load();
  bool LoadFromFile(std::string_view taskID, const std::string& taskGroupFile);
  const std::string& LoadError() const { return FLoadError; }
  // Writes the task file (mode 0600: it may hold network passwords), the last-sync
  // record and the schedule file. False when a file could not be written (SaveError).
  bool Save();
  const std::string& SaveError() const { return FSaveError; }

  void LoadLastSync();
  // Writes the activity file as a replacement (atomic); with `inPlace` over the old one
  // instead (no new space needed: for a full disk). False with SaveError on failure.
  bool SaveLastSync(bool inPlace = false);

  // Deletes the task's files (task, activity, schedule, rename history, snapshot); the
  // object stays alive for its owner to drop.
  void Remove();
  // A copy of this task's definition as a new task of the owning group, named
  // "<Name> (copy n)", saved, with no run recorded yet. Null when the task has no group.
  TTask* Clone();

  // The first login whose Netfolder is the network root of `path` (ASCII case ignored).
  TNetworkLoginInfo* FindLogin(const std::string& path);
  std::string DirIsListing() const;
  void SetDirIsListing(const std::string& folder);
  // True when the task has no last-sync snapshot yet.
  bool IsFirstRun() const;
  // The connection data of the first remote (URL) folder, target before source per
  // pair; refilled on every call. The same object each time.
  TConnInfo& ConnInfo();
  // A remote client configured from ConnInfo (host, login, password, protocol, port) and
  // the user's trust files: ~/.ssh/known_hosts and keys, the configuration folder's
  // Certs/. The caller owns it; it connects on first use.
  std::unique_ptr<TFTPClient> NewFTPClient();
  static std::unique_ptr<TFTPClient> NewFTPClient(const TConnInfo& info);

  // The planned items of a run, made with the task as their owner.
  TFileQueue& FileQueue() { return *FFileQueue; }
  TSnapshot& Snapshot() { return *FSnapshot; }
  const TSnapshot& Snapshot() const { return *FSnapshot; }
  std::recursive_mutex& StatusLock() const { return FCSStatus; }

  // Run state read by the user interface; driven by the run lifecycle.
  TCheckingStatus CheckingStatus() const { return FCheckingStatus; }
  TWorkingStatus WorkingStatus() const { return FWorkingStatus.load(std::memory_order_relaxed); }
  TTaskState TaskStatus() const { return FTaskStatus; }
  bool Breaked() const { return FBreaked.load(std::memory_order_relaxed); }
  TRunningType RunningType() const { return FRunningType; }

  // ---- The run lifecycle (TaskRun.cpp).
  // Threads: Run, Stop, Reset, the start of copying (csCompleted) and the completion
  // (OnCheckThreadTerminated) run on the main thread, which must keep draining
  // MainThread's queue while a run is under way; the check thread lists, plans, waits for
  // the copy threads and hands the rest to the main thread. SetStatus(TTaskState) holds the
  // re-entrant status lock for the change, its bound action and the "OnTaskStatusChanged"
  // event. A run always ends in tsCompleted, whatever fails on the way.

  // Starts a run of the kind set by the last Reset; nothing when the task runs anywhere.
  void Run();
  // Requests the end of the current run (also when none is active; Reset forgets it).
  void Stop();
  // Prepares a run of kind `rt`, forgetting the previous run (waits for its threads).
  void Reset(TRunningType rt);
  void SetStatus(TTaskState value);
  void SetStatus(TCheckingStatus value);
  void SetStatus(TWorkingStatus value);
  // The run's outcome `state` and a "Critical error: " line (shown in the log's error
  // block): where an exception that must not leave a worker is recorded. On the check
  // thread, or on the main thread while the check thread waits for the copy threads.
  void RecordCriticalError(TErrorState state, const std::string& what);
  // The checks that open every run (check thread); false with ErrorState set.
  bool CheckConfiguration();
  // Connects the share of `netpath` with its stored login (none stored: nothing to do,
  // true). `message` receives the system's words for a failure; never the password.
  bool LoginNetwork(const std::string& netpath, std::string* message = nullptr);
  // True while any process runs this task (its run lock is held).
  bool IsRunning() const;
  // Blocks until the current run has completed (tsCompleted); false on time-out.
  void WaitForTaskCompletion();
  bool WaitForTaskCompletion(int timeoutMs);
  void TerminateCopyThread();
  // Check thread: waits for every copy thread and the last commit, then tsEndSync.
  void WaitForCopyThread();
  // Main thread, at the end of the check thread: tsBeforeCompleted, tsCompleted.
  void OnCheckThreadTerminated();
  // The jobs before and after a run (check thread) and before and after the real-time
  // synchronisation of one item (with %SOURCE% and %TARGET% from `item`): the enabled
  // jobs of the list in order, tsExecuteJob in States meanwhile (TaskJobs.cpp).
  void ExecuteJobBeforeRun();
  void ExecuteJobAfterRun();
  void ExecuteJobBeforeRealtime(const TFileItem& item);
  void ExecuteJobAfterRealtime(const TFileItem& item);
  // Asks the enabled before-run jobs, and whichever job runs at the moment, to stop (any
  // thread; never waits for them).
  void StopJobs();
  // The result e-mail of a run (completion, TaskMail.cpp): composed from the log and
  // sent; a failure becomes a "*Notifcation error: " line in AdditionalInfos, the task
  // log and the activity record. Never throws; the run's outcome stays as it was.
  void SendResultMail();
  // The listing of the check thread (ScanTargetFolders ends by planning the actions).
  void ScanSourceFolders();
  void ScanTargetFolders();
  // The snapshot is read on a thread of its own while the folders are listed (it needs
  // nothing of the listing); planning waits for it. Finish passes on its report lines and
  // is called by the check thread before it ends, whatever the run's outcome.
  void StartSnapshotLoad();
  void FinishSnapshotLoad();
  // The text of LastErrorState ("" for esNone, esSettingErrorNoIndividualSourceNotExist,
  // esPreviewFailed).
  std::string LastResult() const;
  // ConfigFolder + ID + "_STOP": a headless run stops when this file appears.
  std::string StopFileName() const;
  int ActualThreadNumber() const { return FActualThreadNumber; }
  TDateTime StartTime() const { return FStartTime; }
  TDateTime EndTime() const { return FEndTime; }

  // Progress figures of the current run (any thread; inputs are relaxed counters).
  int32_t Percent() const;
  int64_t MilliSecondLeft() const;
  std::string LeftTime() const;
  std::string TakenTime() const;
  std::string Speed() const;

  // The definition (task-file keys in brackets).
  std::string Name;                       // Name
  TSyncMethod SyncMethod;                 // SyncMethod
  TTaskFolder TaskFolder;                 // SourceFolder, TargetFolder
  TIndividualFiles IndividualFiles;       // IndividualSourceFile, IndividualTargetFile
  TLog LogFile;                           // Log...
  TInclude Inclusion;                     // Inclusion
  TExclude Exclusion;                     // Exclusion, Exclude..., sizes, dates, DaysOlder
  int32_t ThreadNumber = 2;               // ThreadNumber
  TConflictOption ConflictOption = coAuto;  // ConflictOption
  bool Verification = false;              // Verification
  int32_t ImageIndex = 0;
  std::string LastSync;                   // activity file
  std::vector<std::string> LastSyncSummary;  // activity file
  std::vector<TRootRecord> RootRecords;   // activity file: the roots at the end of the last run
  std::vector<std::string> AdditionalInfos;
  void* Data = nullptr;
  TRunningMode RunningMode = rmManually;
  TErrorState ErrorState = esNone;
  TErrorState LastErrorState = esNone;
  std::vector<TNetworkLoginInfo> NetworkLogins;  // NetworkLogin...
  void* LeftNode = nullptr;
  void* RightNode = nullptr;
  bool IsNewTask = true;
  bool Invalid = false;
  TEnumSet<TConfigChangeType> ChangedSettings;
  int32_t SpeedOpt = 0;                   // SpeedOption
  TEnumSet<TTaskState> States;
  std::string StateDesc;
  TComparisonRule ComparisonRule = crFileTime;  // ComparisonRule
  TAdditionalJobList JobsBeforeRun, JobsAfterRun, JobsBeforeRealtime, JobsAfterRealtime;  // Job...
  bool UseRecycleBin = true;              // UseRecyclebin
  bool CopyPermission = false;            // CopyPermission
  TScheduleItemList ScheduleItems;        // schedule file
  bool ScheduleOnShutdown = false, ScheduleOnLogoff = false, ScheduleOnStartup = false,
       ScheduleOnInsertion = false;       // schedule file, MiscOpts
  bool RealtimeEnabled = false;           // RealTimeEnabled
  std::string NextRun = "---";
  std::string ProgressStr;
  int32_t RealTimeDelay = 500;            // RealtimeDelay
  bool NotifyOnSuccess = false, NotifyOnFailure = false;  // NotifyOnSuccess, NotifyOnFailure
  bool NotifyNotSendNoFileSync = false;   // NotifyOnNoFile
  TNotifyCondition NotifyCondition = ncDisabled;  // NotifyCondition

  // Run-time members.
  TTaskInfo Info;      // the counters of a run
  TNotifier Notifier;  // events of the task ("OnTaskStatusChanged", ...)

 protected:
  TTaskGroup* FOwner;
  std::string FTaskID;
  std::string FDirIsListing;
  mutable std::recursive_mutex FCSStatus;
  TCheckingStatus FCheckingStatus = csNone;
  std::atomic<TWorkingStatus> FWorkingStatus{wsNone};  // written by every copy thread
  TTaskState FTaskStatus = tsNone;
  std::atomic<bool> FBreaked{false};
  TRunningType FRunningType = rtPreview;
  TDateTime FStartTime = 0, FEndTime = 0;
  std::unique_ptr<TSnapshot> FSnapshot;
  std::unique_ptr<TFileQueue> FFileQueue;
  TConnInfo FConnInfo;

  // Run-time state (TaskRun.cpp).
  int32_t FActiveThreadNumber = 0;
  int32_t FActualThreadNumber = 0;
  platform::TRunLock FRunningMutex;
  std::unique_ptr<TCheckThread> FCheckThread;
  std::unique_ptr<TCopyRunContext> FCopyContext;
  std::unique_ptr<TCommitGroup> FCommitGroup;
  std::vector<std::unique_ptr<TCopyThread>> FCopyThreadList;
  std::unique_ptr<TFolderListing> FListing;
  // The browse client: made by the configuration check of a UseServer task, used by the
  // listing, released at the end of the target scan.
  std::unique_ptr<TFTPClient> FClientForBrowse;
  std::vector<std::string> FStaleTempCopies;  // found by the listing, removed by a run
  std::thread FSnapshotLoader;
  std::vector<std::string> FSnapshotLoadReport;  // written by the loader until it is joined
  bool FSnapshotPreloaded = false;  // the loader ran for this run's planning
  // Items the listing found converting to a name another entry of their side is written
  // as, with the reason the run fails them (TaskNames.cpp). Filled while listing, read
  // by copy threads.
  std::unordered_map<const TFileItem*, std::string> FRefusedNames;
  std::mutex FRunningJobLock;
  TAdditionalJob* FRunningJob = nullptr;  // the job executing now (check thread), for StopJobs
  std::mutex FCompletionLock;
  std::condition_variable FCompletionChanged;
  bool FCompleted = true;  // CompletionEvent: signalled until a run starts
  bool FConfigurationPassed = false;  // this run got past CheckConfiguration
  bool FTargetListed = false;         // this run listed the target side to the end

 private:
  void WireFileQueue();
  void WireSnapshotReport();
  bool RunCompleted();
  void ExecuteJobList(TAdditionalJobList& jobs, const TFileItem* item);
  void ClearJobStops();
  void SetRunningJob(TAdditionalJob* job);
  void StatusAction(TTaskState value);
  void StartCopying();
  void RemoveStaleTempCopies();
  // A folder on one side and a file on the other: the loser of a picked side is set aside;
  // a pair left alone makes the run fail.
  void ResolveKindConflicts();
  void RecordResults();
  // Parts of CheckConfiguration; each false with ErrorState and the report line set.
  bool CheckFolderOverlap();
  bool CheckVanishedRoots();
  // After the target listing: a guarded remote root found empty throws ERootVanished.
  void CheckVanishedRemoteRoots();
  // Whether the listing of `outer` never enters `inner` (a folder below it).
  bool KeptOutOfListing(const std::string& outer, const std::string& inner, bool outerIsSource);
  // The run's record could not be written: the outcome says so, with the reason.
  void RecordNotSaved(const std::string& file, const std::string& reason);
  void BuildItemActions();
  // Name conversion in a run (TaskNames.cpp): the listing's pairing hooks, the snapshot's
  // previous pairs for a two-way target listing, the re-conversion of names whose copies
  // are gone, the refusal of colliding names and the rename history written back.
  void WireNameConversion(TListingContext& c);
  bool PairsFromSnapshot() const;
  void ReconvertUnpairedNames();
  std::string RefusedReason(const TFileItem& item) const;
  void SaveRenameHistory();
  // Waits for the check thread of the previous run, serving the main-thread queue.
  void JoinCheckThread();
  void JoinCopyThreads();
  void ReadSyncMethod(const TIniFileEx& ini);
  void ReadNetworkLogins(TIniFileEx& ini);
  void ReadJobs(const TIniFileEx& ini);
  void WriteNetworkLogins(TIniFileEx& ini);
  void WriteJobs(TIniFileEx& ini);
  bool ReadRenameHistoryFile();
  void ReadSchedule();
  // The folder text of the first share among the source folders, else the targets.
  std::string FirstShareFolder() const;
  // Task name without the characters a file name cannot hold.
  std::string SafeName() const;

  std::string FLoadError, FSaveError;
  std::string FSyncMethodText;  // the task file's SyncMethod as written (for the log)
};
