// The run lifecycle of TTask: Run, Stop, Reset, the three SetStatus with their bound
// actions, the configuration check, listing and planning entry points, the start of
// copying and the completion with the recording of results.
#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <set>
#include <string>

#include "libs/base/DateTime.h"
#include "libs/base/MainThread.h"
#include "libs/base/StrUtils.h"
#include "libs/compare/ActionPlanner.h"
#include "libs/compare/FolderListing.h"
#include "libs/config/Config.h"
#include "libs/config/Debug.h"
#include "libs/res/Res.h"
#include "libs/res/ResFormat.h"
#include "libs/res/RunningModeTexts.h"
#include "libs/run/CommitGroup.h"
#include "libs/run/CopyThread.h"
#include "libs/run/FileOp.h"
#include "libs/run/KindConflict.h"
#include "libs/run/ProgressMetrics.h"
#include "libs/task/CheckThread.h"
#include "libs/task/FolderOverlap.h"
#include "libs/task/Task.h"
#include "libs/task/TaskGroup.h"
#include "libs/task/TaskRunState.h"
#include "libs/utils/AppUtils.h"
#include "libs/utils/FileUtils.h"
#include "libs/utils/FolderDisplay.h"
#include "libs/utils/FormatUtils.h"
#include "libs/utils/NetworkFolder.h"
#include "libs/utils/PathUtils.h"
#include "platform/Folders.h"
#include "platform/LocalFileOps.h"
#include "platform/SystemInfo.h"

namespace {

// The wait for all copy threads takes at most this many threads.
constexpr int kMaxCopyThreads = 64;

// Remote folders are checked by the remote adapter; without it they count as missing.
bool DirExists(const std::string& path) { return FileOpDirExists(path, nullptr); }

// The language-file key of an outcome: the value's own name.
const char* ErrorStateKey(TErrorState state) {
  static const char* const keys[] = {
      "esNone", "esNoError", "esSettingErrorEmptyFolder", "esSettingErrorNoIndividualFiles",
      "esSettingErrorNoIndividualSourceNotExist", "esUserBreaked", "esFilesFailed", "esPreviewFailed",
      "esSourceFolderNotExists", "esTargetFolderNotExists", "esUnknownError", "esListingError",
      "esNetfolderUnavailable", "esSourceDriveNotAvailable", "esTargetDriveNotAvailable",
      "esSettingErrorFoldersOverlap", "esSourceFolderEmpty", "esTargetFolderEmpty", "esRunRecordNotSaved"};
  return state < std::size(keys) ? keys[state] : "esNone";
}

}  // namespace

TTask::~TTask() {
  // A task dropped during a run: stop it and let its threads end first (they may be
  // waiting for the main thread, which is this one).
  if (FCheckThread && !FCheckThread->Finished()) FBreaked = true;
  JoinCheckThread();
  JoinCopyThreads();
}

void TTask::WireFileQueue() {
  auto handlerFailed = [](std::string_view key, const std::string& what) {
    DebugWrite("A handler of " + std::string(key) + " failed: " + what);
  };
  Notifier.OnHandlerError = handlerFailed;
  FFileQueue->Notifier.OnHandlerError = handlerFailed;
  TFileQueueLink& link = FFileQueue->Link();
  link.Info = &Info;
  link.RunningType = [this] { return FRunningType; };
  link.SetStatus = [this](TTaskState value) { SetStatus(value); };
  link.SetFilesFailed = [this] { ErrorState = esFilesFailed; };
  link.AddLogLine = [this](TFileItem& item) { LogFile.AddString(item); };
  link.AddSnapshotLine = [this](TFileItem& item) {
    FSnapshot->Add(item);
    RecordWrittenName(item);  // with the pair: the copy's pattern name is in the history
  };
  WireSnapshotReport();
}

void TTask::WireSnapshotReport() {
  FSnapshot->SetReport([this](const std::string& line) {
    AdditionalInfos.push_back(line);
    DebugWrite(line);
  });
}

void TTask::StartSnapshotLoad() {
  FinishSnapshotLoad();
  FSnapshotLoadReport.clear();
  FSnapshot->SetReport([this](const std::string& line) { FSnapshotLoadReport.push_back(line); });
  FSnapshotLoader = std::thread([this] { FSnapshot->Load(); });
  FSnapshotPreloaded = true;
}

void TTask::FinishSnapshotLoad() {
  if (!FSnapshotLoader.joinable()) return;
  FSnapshotLoader.join();
  WireSnapshotReport();
  for (const std::string& line : FSnapshotLoadReport) {
    AdditionalInfos.push_back(line);
    DebugWrite(line);
  }
  FSnapshotLoadReport.clear();
}

std::string TTask::StopFileName() const { return TaskStopFile(FTaskID); }

bool TTask::IsRunning() const { return IsTaskRunning(FTaskID); }

void TTask::Run() {
  if (IsRunning()) return;
  // Taking the lock here closes the gap between the test above and tsStarted, in which a
  // second process could start the same task.
  if (!FRunningMutex.Acquire(TaskRunLockFile(FTaskID))) return;
  JoinCheckThread();
  platform::DeleteFileIfExists(StopFileName());
  States.Clear();
  States.Include(tsStarted);
  SetStatus(tsStarted);
  SetStatus(csStarted);
  FStartTime = Now();
  FCheckThread = std::make_unique<TCheckThread>(*this);
  FCheckThread->Start();
}

void TTask::Stop() {
  StopJobs();
  if (FOwner) FOwner->ClearQueue();  // a group's waiting tasks do not start either
  FBreaked = true;
  ErrorState = esUserBreaked;
  TerminateCopyThread();
  if (!States.Contains(tsStopping)) {
    States.Include(tsStopping);
    StateDesc = ResString("CancelTask");
    SetStatus(tsStopping);
  }
}

bool TTask::RunCompleted() {
  std::lock_guard<std::mutex> lock(FCompletionLock);
  return FCompleted;
}

void TTask::Reset(TRunningType rt) {
  if (!RunCompleted()) Stop();  // a reset during a run ends it first
  JoinCheckThread();
  SetStatus(tsNone);
  SetStatus(csNone);
  SetStatus(wsNone);
  FRunningType = rt;
  Notifier.ClearAll();
  FFileQueue->Notifier.ClearAll();
  FActiveThreadNumber = 0;
  LogFile.Clear();
  JoinCopyThreads();
  FCopyThreadList.clear();
  FCommitGroup.reset();
  FCopyContext.reset();
  FListing.reset();
  FSnapshotPreloaded = false;
  FBreaked = false;
  ClearJobStops();  // a stop of the previous run does not hold back this run's jobs
  ErrorState = esNone;
  Exclusion.RuntimeExclusion.clear();
  if (rt != rtPreviewRun) {
    FStaleTempCopies.clear();
    // A preview-run executes the plan that the preview left in the queue and statistics.
    FFileQueue->Clear();
    Info.Reset();
  }
  if (rt != rtPreview) ErrorState = esNoError;
}

void TTask::JoinCheckThread() {
  if (!FCheckThread) return;
  if (MainThread::IsMainThread())
    while (!FCheckThread->Finished()) MainThread::WaitAndProcess(1);
  FCheckThread->Join();
  FCheckThread.reset();
}

void TTask::JoinCopyThreads() {
  const bool main = MainThread::IsMainThread();
  for (auto& thread : FCopyThreadList) {
    if (main)
      while (!thread->Finished()) MainThread::WaitAndProcess(1);
    thread->Join();
  }
}

void TTask::SetStatus(TTaskState value) {
  std::lock_guard<std::recursive_mutex> lock(FCSStatus);
  FTaskStatus = value;
  try {
    StatusAction(value);
  } catch (...) {
    Notifier.Notify("OnTaskStatusChanged", this);
    throw;
  }
  Notifier.Notify("OnTaskStatusChanged", this);
}

void TTask::StatusAction(TTaskState value) {
  switch (value) {
    case tsScanTargetEnd:
      if (!Breaked()) BuildItemActions();
      break;
    case tsStarted: {
      TaskFolder.UpdateRealFolders();
      // A task made in code and saved has never set its snapshot's name (Load does).
      FSnapshot->SetFileName(SnapshotFileName());
      if (FRunningType != rtPreviewRun) AdditionalInfos.clear();
      {
        std::lock_guard<std::mutex> lock(FCompletionLock);
        FCompleted = false;
      }
      if (!FRunningMutex.Held()) FRunningMutex.Acquire(TaskRunLockFile(FTaskID));
      ErrorState = esNoError;
      FConfigurationPassed = false;
      FTargetListed = false;
      LogFile.BeginAdd();
      break;
    }
    case tsBeforeCompleted:
      RecordResults();
      break;
    case tsCompleted: {
      FRunningMutex.Release();
      {
        std::lock_guard<std::mutex> lock(FCompletionLock);
        FCompleted = true;
      }
      FCompletionChanged.notify_all();
      break;
    }
    case tsBeginSync: {
      std::string why;
      FSnapshot->SetReport([&why](const std::string& line) { why = line; });
      if (FSnapshot->BeginAdd()) {
        // Pairs already in step and skipped conflicts get their line now; everything else
        // is written as it completes.
        for (const TFileItem* item : FFileQueue->Items())
          if (TSnapshot::WrittenAtBegin(*item)) FSnapshot->Add(*item);
      } else {
        RecordNotSaved(FSnapshot->FileName(), why);
      }
      FSnapshot->SetReport({});
      break;
    }
    case tsEndSync:
      if (FSnapshot->IsWriting()) {
        std::string why;
        FSnapshot->SetReport([&why](const std::string& line) { why = line; });
        if (!FSnapshot->EndAdd()) RecordNotSaved(FSnapshot->FileName(), why);
        FSnapshot->SetReport({});
      }
      break;
    default:
      break;
  }
}

void TTask::SetStatus(TCheckingStatus value) {
  FCheckingStatus = value;
  if (value == csCompleted && !Breaked() && (FRunningType == rtRun || FRunningType == rtPreviewRun)) {
    States.Include(tsBeginSync);
    SetStatus(tsBeginSync);
    RemoveStaleTempCopies();
    ResolveKindConflicts();
    FFileQueue->RefreshHelperContainer();
    if (Info.FilesNeedToBeSynced + Info.FoldersNeedToBeSynced == 0) {
      FActualThreadNumber = 0;
      return;
    }
    StartCopying();
  }
  Notifier.Notify("OnCheckingStatusChanged", this);
}

void TTask::SetStatus(TWorkingStatus value) {
  FWorkingStatus = value;
  Notifier.Notify("OnWorkingStatusChanged", this);
}

void TTask::StartCopying() {
  ThreadNumber = std::clamp<int32_t>(ThreadNumber, 1, kMaxCopyThreads);
  FActualThreadNumber = ThreadNumber;

  FCopyContext = std::make_unique<TCopyRunContext>();
  TCopyRunContext& c = *FCopyContext;
  c.Queue = FFileQueue.get();
  c.Info = &Info;
  c.UseRecycleBin = UseRecycleBin;
  c.CreateDirErrorText = ResString("errCreateDir");
  c.SetWorkingStatus = [this](TWorkingStatus value) { SetStatus(value); };
  c.PercentChanged = [this](TFileItem& item) { Notifier.Notify("OnPercentChanged", &item); };
  c.Debug = [](const std::string& line) { DebugWrite(line); };
  c.RefusedReason = [this](const TFileItem& item) { return RefusedReason(item); };
  c.Copy.ConflictOption = ConflictOption;
  c.Copy.Verification = Verification;
  c.Copy.CopyPermission = CopyPermission;
  c.Copy.UtcOffsetSeconds = platform::StandardUtcOffsetMinutes() * 60;
  c.Copy.Breaked = [this] { return Breaked(); };
  c.Copy.VerifyErrorText = ResString("fsVerifyError");
  // Completions of a commit group run on the main thread, like every item completion.
  FCommitGroup = std::make_unique<TCommitGroup>(
      TCommitLimits{}, [](const std::function<void()>& fn) { MainThread::Synchronize(fn); });
  c.Copy.Group = FCommitGroup.get();
  c.Copy.OnCommitted = CommittedItemHandler(c);
  // Both run on the main thread.
  c.CriticalError = [this](const std::string& what) { RecordCriticalError(esUnknownError, what); };
  FCommitGroup->SetErrorHandler(c.CriticalError);
  if (UseServer) {
    // Each copy thread connects on its own, with the settings read once here.
    const TConnInfo info = ConnInfo();
    c.NewClient = [info]() -> std::unique_ptr<TRemoteClient> { return NewFTPClient(info); };
    c.SpeedOpt = SpeedOpt;
  }

  c.WritableFolders.Open(*FFileQueue);
  for (int i = 0; i < ThreadNumber; ++i) {
    FCopyThreadList.push_back(std::make_unique<TCopyThread>(c, i));
    FCopyThreadList.back()->Start();
  }
}

void TTask::RecordCriticalError(TErrorState state, const std::string& what) {
  ErrorState = state;
  AdditionalInfos.push_back("Critical error: " + what);
}

void TTask::RemoveStaleTempCopies() {
  // Left by a run that was interrupted before its commit; their sources are untouched,
  // and this task's run lock keeps any other run of it from writing them now.
  for (const std::string& path : FStaleTempCopies) {
    if (platform::DeleteFileIfExists(path))
      DebugWrite("Removed a stale temporary copy: " + path);
  }
  FStaleTempCopies.clear();
}

void TTask::ResolveKindConflicts() {
  // Without deletions the loser never goes to the Trash: it stays in the folder, renamed.
  const bool useTrash = UseRecycleBin && SyncMethod.Value != SMV_BI_SYNC_EXPAND;
  for (TFileItem* item : FFileQueue->Items()) {
    if (!item->KindsDiffer() || !item->Valid) continue;
    if (item->Action == faConflictSkip) {
      // Left alone, and said so on every run until the user decides: not a success.
      AdditionalInfos.push_back("A folder on one side and a file on the other, left alone (no conflict option "
                                "picks a side): " + item->SourceFileName());
      Info.Error.fetch_add(1, std::memory_order_relaxed);
      ErrorState = esFilesFailed;
    } else if (item->ActionCategory() == fcUpdate) {
      const std::string error = SetAsideKindConflictLoser(*item, useTrash);
      // The item then fails on the entry still in its way; nothing is overwritten.
      if (!error.empty()) AdditionalInfos.push_back(error);
    }
  }
}

void TTask::TerminateCopyThread() {
  // Copy threads watch the run's stop flag before each item; there is nothing else to set.
}

void TTask::WaitForCopyThread() {
  if (FRunningType != rtRun && FRunningType != rtPreviewRun) return;
  // The thread list is written on the main thread before csCompleted returns to us.
  for (auto& thread : FCopyThreadList) thread->Join();
  // What the last threads handed to the commit group is placed and completed now.
  if (FCommitGroup) FCommitGroup->Flush();
  // Only copy threads create folders: without them there is no reason to walk every item.
  if (!FCopyThreadList.empty())
    FinishCreatedFolders(*FFileQueue, CopyPermission, [this](const std::string& line) { AdditionalInfos.push_back(line); });
  if (FCopyContext) FCopyContext->WritableFolders.Restore();
  States.Exclude(tsBeginSync);
  States.Include(tsEndSync);
  SetStatus(tsEndSync);
}

void TTask::OnCheckThreadTerminated() {
  DebugWrite("TCheckThread.ThreadTerminated");
  DebugWrite("TaskCompleted");
  FEndTime = Now();
  try {
    SetStatus(tsBeforeCompleted);
  } catch (const std::exception& e) {
    // The run must still complete and release its lock.
    DebugWrite(std::string("Completion failed: ") + e.what());
  }
  SetStatus(tsCompleted);
}

void TTask::WaitForTaskCompletion() {
  std::unique_lock<std::mutex> lock(FCompletionLock);
  FCompletionChanged.wait(lock, [this] { return FCompleted; });
}

bool TTask::WaitForTaskCompletion(int timeoutMs) {
  std::unique_lock<std::mutex> lock(FCompletionLock);
  return FCompletionChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return FCompleted; });
}

std::string TTask::LastResult() const {
  switch (LastErrorState) {
    case esNone:
    case esSettingErrorNoIndividualSourceNotExist:
    case esPreviewFailed: return "";
    default: return ResString(ErrorStateKey(LastErrorState));
  }
}

bool TTask::LoginNetwork(const std::string& netpath, std::string* message) {
  SetDirIsListing(netpath);
  SetStatus(tsLoginNetworkBegin);
  int code = NET_OK;
  std::string text;
  if (TNetworkLoginInfo* login = FindLogin(netpath))
    code = ConnectNetworkFolder(netpath, login->UserName, login->Password, &text);
  SetStatus(tsLoginNetworkEnd);
  if (message) *message = text;
  return code == NET_OK || code == NET_ERROR_ALREADY_ASSIGNED;
}

bool TTask::CheckConfiguration() {
  SetStatus(tsCheckConfigurationBegin);
  bool ok = true;
  auto fail = [&](TErrorState state, const std::string& dir, const std::string& line) {
    ErrorState = state;
    if (!dir.empty()) SetDirIsListing(dir);
    AdditionalInfos.push_back(line);
    ok = false;
  };
  const int pairs = TaskFolder.FolderCount();
  if (pairs == 0) {
    ErrorState = esSettingErrorEmptyFolder;
    ok = false;
  }
  // A password written into a server address would be shown wherever the address is (the
  // log, the trace, the activity record) and sent as part of the login name: the run is
  // refused, naming the host only. Passwords come from ~/.netrc. A password is what the
  // display form takes out, also one that splits the address where a parser looks ("/").
  for (int i = 0; ok && i < pairs; ++i) {
    for (const std::string& folder : {TaskFolder.GetRealSourceFolder(i), TaskFolder.GetRealTargetFolder(i)}) {
      if (!ok || !IsRemotePath(folder) || FolderDisplayText(folder) == folder) continue;
      TRemoteUrl url;
      const std::string where = ParseRemoteUrl(folder, url) ? "on " + url.Host : FolderDisplayText(folder);
      fail(esListingError, "",
           "Critical error: the address of the folder " + where +
               " holds a password, which is never used nor shown: give the login name alone and put the "
               "password in ~/.netrc");
    }
  }
  // The browse client lists the remote target; it connects on its first use.
  FClientForBrowse.reset();
  if (UseServer) FClientForBrowse = NewFTPClient();
  for (int i = 0; ok && i < pairs; ++i) {
    for (int side = 0; ok && side < 2; ++side) {
      const std::string folder = side == 0 ? TaskFolder.GetRealSourceFolder(i) : TaskFolder.GetRealTargetFolder(i);
      if (!IsNetworkPath(folder)) continue;
      if (DirExists(folder)) continue;
      std::string reason;
      if (LoginNetwork(folder, &reason)) {
        // A share mounted just now has a local folder: every folder text is resolved
        // again, so this pair and later ones use the mounted folder.
        TaskFolder.UpdateRealFolders();
        const std::string mounted = side == 0 ? TaskFolder.GetRealSourceFolder(i) : TaskFolder.GetRealTargetFolder(i);
        if (DirExists(mounted)) continue;
      }
      if (DirExists(folder)) continue;
      std::string line = (side == 0 ? "Unable to login to source : " : "Unable to login to target : ") + folder;
      if (!reason.empty()) line += " (" + reason + ")";
      DebugWrite(line);
      fail(esNetfolderUnavailable, "", line);
    }
  }
  for (int i = 0; ok && i < pairs; ++i) {
    const std::string sourceDrive = ExtractDrive(TaskFolder.GetRealSourceFolder(i));
    if (!IsRemotePath(sourceDrive) && !DirExists(sourceDrive)) {
      DebugWrite("esSourceDriveNotAvailable: " + sourceDrive);
      fail(esSourceDriveNotAvailable, sourceDrive, "Source drive not available: " + sourceDrive);
      break;
    }
    const std::string target = TaskFolder.GetRealTargetFolder(i);
    const std::string targetDrive = ExtractDrive(target);
    if (!IsRemotePath(target) && !DirExists(targetDrive)) {
      DebugWrite("esTargetDriveNotAvailable: " + targetDrive);
      fail(esTargetDriveNotAvailable, targetDrive, "Target drive not available: " + targetDrive);
    }
  }
  for (int i = 0; ok && i < pairs; ++i) {
    const std::string source = TaskFolder.GetRealSourceFolder(i);
    if (!DirExists(source)) fail(esSourceFolderNotExists, source, "Source folder not exists: " + source);
  }
  if (ok && SyncMethod.Value == SMV_BI_SYNCHRONIZE && FSnapshot->IsExists()) {
    // With a snapshot, a missing target would read as "everything was deleted there".
    // The resolved folder is tested: a folder text with variables never exists as written.
    for (int i = 0; ok && i < pairs; ++i) {
      const std::string target = TaskFolder.GetRealTargetFolder(i);
      if (!IsRemotePath(target)) {
        if (!DirExists(target)) fail(esTargetFolderNotExists, target, "Target folder not exists: " + target);
      } else if (FClientForBrowse && !FClientForBrowse->DirExists(target)) {
        // A refused login or an untrusted server is not a missing folder: it is told
        // as the listing would tell it.
        if (FClientForBrowse->LastFailure() == TRemoteFailure::NotFound)
          fail(esTargetFolderNotExists, target, "Target folder not exists: " + target);
        else
          fail(esListingError, target,
               "Critical error: Failed to list target " + target + ", " + FClientForBrowse->LastErrorMsg());
      }
    }
  }
  if (ok) ok = CheckFolderOverlap() && CheckVanishedRoots();
  if (ok && SyncMethod.Value == SMV_NONE)
    AdditionalInfos.push_back(ResFormat("UnknownSyncMethod", {FSyncMethodText.empty() ? "5" : FSyncMethodText}));
  FConfigurationPassed = ok;
  FEndTime = Now();
  SetStatus(tsCheckConfigurationEnd);
  return ok;
}

bool TTask::KeptOutOfListing(const std::string& outer, const std::string& inner, bool outerIsSource) {
  if (!IsSubPath(outer, inner)) return false;
  if (Exclusion.SubFolders) return true;  // no sub-folder of a root is listed at all
  // Every folder from the first one below `outer` down to `inner` is judged as the
  // listing would judge it; one that is excluded keeps everything below it out.
  const std::string root = IncludeTrailingPathDelimiter(outer);
  for (size_t end = root.size(); end <= inner.size();) {
    size_t slash = inner.find('/', end);
    if (slash == std::string::npos) slash = inner.size();
    const std::string folder = inner.substr(0, slash);
    std::vector<std::string> counterparts;
    TaskFolder.MapToAnotherSide(folder, counterparts);
    TFilterEntry entry;
    entry.SourceFile = outerIsSource || counterparts.empty() ? std::string_view(folder) : counterparts.front();
    entry.TargetFile = !outerIsSource || counterparts.empty() ? std::string_view(folder) : counterparts.front();
    entry.InSourceDir = outerIsSource;
    entry.IsFolder = true;
    TDateTime modified = Now();
    int64_t size = 0;
    const uint32_t attr = FileOpGetAttr(folder);
    if (attr != platform::attrInvalid) {
      entry.Attr = attr & ~platform::attrDirectory;
      GetFileInfo(folder, modified, size);
    } else if (ExtractFileName(folder).starts_with(".")) {
      entry.Attr = platform::attrHidden;  // not there yet: what its name says
    }
    entry.Modified = modified;
    if (Exclusion.MatchWithoutRuntime(entry)) return true;
    end = slash + 1;
  }
  return false;
}

bool TTask::CheckFolderOverlap() {
  std::vector<TOverlapPair> pairs;
  for (int i = 0; i < TaskFolder.FolderCount(); ++i)
    pairs.push_back({TaskFolder.GetRealSourceFolder(i), TaskFolder.GetRealTargetFolder(i)});
  const bool twoWay = SyncMethod.Value == SMV_BI_SYNCHRONIZE || SyncMethod.Value == SMV_BI_SYNC_EXPAND;
  const auto overlap = FindFolderOverlap(pairs, twoWay, [this](const std::string& outer, const std::string& inner,
                                                               bool outerIsSource) {
    return KeptOutOfListing(outer, inner, outerIsSource);
  });
  if (!overlap) return true;
  ErrorState = esSettingErrorFoldersOverlap;
  SetDirIsListing(overlap->Inner);
  const std::string line = overlap->Same ? ResFormat("FoldersSame", {overlap->Outer, overlap->Inner})
                                         : ResFormat("FolderInside", {overlap->Inner, overlap->Outer});
  DebugWrite(line);
  AdditionalInfos.push_back(line);
  return false;
}

bool TTask::CheckVanishedRoots() {
  for (int i = 0; i < TaskFolder.FolderCount(); ++i) {
    for (const bool source : {true, false}) {
      if (source ? !GuardsSource(SyncMethod.Value) : !GuardsTarget(SyncMethod.Value)) continue;
      const std::string folder = source ? TaskFolder.GetRealSourceFolder(i) : TaskFolder.GetRealTargetFolder(i);
      const TRootRecord* last = FindRootRecord(RootRecords, folder);
      if (!last || IsRemotePath(folder)) continue;
      const TRootRecord now = ProbeRoot(folder);
      const TRootVanish vanish = CheckRoot(*last, now);
      if (vanish == rvNone) continue;
      ErrorState = source ? esSourceFolderEmpty : esTargetFolderEmpty;
      SetDirIsListing(folder);
      const std::string line = vanish == rvEmpty ? ResFormat("RootEmpty", {folder})
                                                 : ResFormat("RootOtherFileSystem", {folder, now.MountPoint, last->MountPoint});
      DebugWrite(line);
      AdditionalInfos.push_back(line);
      return false;
    }
  }
  return true;
}

void TTask::CheckVanishedRemoteRoots() {
  if (!GuardsTarget(SyncMethod.Value)) return;
  std::set<std::string> holding;
  bool counted = false;
  for (int i = 0; i < TaskFolder.FolderCount(); ++i) {
    const std::string folder = TaskFolder.GetRealTargetFolder(i);
    const TRootRecord* last = FindRootRecord(RootRecords, folder);
    if (!IsRemotePath(folder) || !last || !last->HadContent) continue;
    if (!counted) holding = TargetRootsWithContent(*FFileQueue, false), counted = true;
    if (holding.count(ExcludeTrailingPathDelimiter(folder))) continue;
    // Nothing is planned, and the record of the roots stays as it is for the next run.
    FFileQueue->Clear();
    FConfigurationPassed = false;
    ErrorState = esTargetFolderEmpty;
    SetDirIsListing(folder);
    const std::string line = ResFormat("RootEmpty", {folder});
    DebugWrite(line);
    AdditionalInfos.push_back(line);
    throw ERootVanished(line);
  }
}

void TTask::RecordNotSaved(const std::string& file, const std::string& reason) {
  // A cancelled run stays cancelled; any other outcome would be shown as this run's
  // while the record still holds the previous one.
  if (ErrorState == esNoError || ErrorState == esFilesFailed || ErrorState == esNone) ErrorState = esRunRecordNotSaved;
  const std::string line = ResFormat("RecordNotSaved", {file, reason});
  DebugWrite(line);
  AdditionalInfos.push_back(line);
}

void TTask::ScanSourceFolders() {
  TListingContext c;
  c.Task = this;
  c.Queue = FFileQueue.get();
  c.Exclusion = &Exclusion;
  c.Inclusion = &Inclusion;
  c.Method = SyncMethod.Value;
  c.SourceInfo = &Info.SourceInfo;
  c.TargetInfo = &Info.TargetInfo;
  c.UseServer = UseServer;
  c.RemoteClient = FClientForBrowse.get();
  if (UseServer) {
    const TConnInfo info = ConnInfo();
    c.NewRemoteClient = [info]() -> std::unique_ptr<TRemoteClient> { return NewFTPClient(info); };
  }
  c.UtcOffsetMinutes = platform::StandardUtcOffsetMinutes();
  c.Breaked = [this] { return Breaked(); };
  c.AddInfo = [this](const std::string& line) { AdditionalInfos.push_back(line); };
  c.Debug = [](const std::string& line) { DebugWrite(line); };
  c.SetDirIsListing = [this](const std::string& path) { SetDirIsListing(path); };
  WireNameConversion(c);
  c.FileSystemName = [](const std::string& path) { return GetFileSystemName(path); };
  c.TempCopyFound = [this](const std::string& path) {
    // One on the server is removed at once, through the connection that listed it.
    if (IsRemotePath(path)) {
      if (FClientForBrowse && FClientForBrowse->DeleteFile(path))
        DebugWrite("Removed a stale temporary copy: " + path);
      return;
    }
    FStaleTempCopies.push_back(path);
  };
  FListing = std::make_unique<TFolderListing>(std::move(c));
  StartSnapshotLoad();

  std::vector<TFolderPairPaths> pairs;
  for (int i = 0; i < TaskFolder.FolderCount(); ++i)
    pairs.push_back({TaskFolder.GetRealSourceFolder(i), TaskFolder.GetRealTargetFolder(i)});
  FListing->CreateRootItems(pairs);

  States.Include(tsScanSourceBegin);
  StateDesc = ResString("ScanSource");
  SetStatus(tsScanSourceBegin);
  auto finish = [this] {
    States.Exclude(tsScanSourceBegin);
    SetStatus(tsScanSourceEnd);
  };
  try {
    FListing->ScanSource();
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void TTask::ScanTargetFolders() {
  if (!FListing) return;
  States.Include(tsScanTargetBegin);
  StateDesc = ResString("ScanTarget");
  SetStatus(tsScanTargetBegin);
  auto finish = [this] {
    FListing.reset();
    FClientForBrowse.reset();
    States.Exclude(tsScanTargetBegin);
    SetStatus(tsScanTargetEnd);  // plans the actions
  };
  try {
    if (PairsFromSnapshot()) FinishSnapshotLoad();  // the previous pairs of renamed copies
    FListing->ScanTarget();
    if (!Breaked()) {
      CheckVanishedRemoteRoots();
      ReconvertUnpairedNames();
      FTargetListed = true;
    }
  } catch (...) {
    finish();  // a listing error left the queue empty, so nothing is planned
    throw;
  }
  finish();
}

void TTask::BuildItemActions() {
  TPlanContext c;
  c.Settings = {SyncMethod.Value, ComparisonRule, ConflictOption};
  c.Queue = FFileQueue.get();
  c.Snapshot = FSnapshot.get();
  FinishSnapshotLoad();
  c.SnapshotLoaded = FSnapshotPreloaded;
  FSnapshotPreloaded = false;
  c.Exclusion = &Exclusion;
  c.Info = &Info;
  c.Breaked = [this] { return Breaked(); };
  c.SetStatus = [this](TTaskState value) { SetStatus(value); };
  c.SetBuilding = [this](bool building) {
    if (building)
      States.Include(tsBuildFileListBegin);
    else
      States.Exclude(tsBuildFileListBegin);
  };
  c.SetStateDesc = [this](const std::string& text) { StateDesc = text; };
  c.Text = [](const char* key) { return ResString(key); };
  c.Debug = [](const std::string& line) { DebugWrite(line); };
  c.AddInfo = [this](const std::string& line) {
    AdditionalInfos.push_back(line);
    DebugWrite(line);
  };
  ::BuildItemActions(c);
}

void TTask::RecordResults() {
  const std::string modeText =
      RunningMode < RunningModeTexts.size() ? RunningModeTexts[RunningMode] : std::string();
  StateDesc = "\"" + Name + "\" : " + LastResult() + " " + ResString("at") + " " + LastSync + " (" + modeText + ")";
  DebugWrite(Format("After sync: %lld OK, %lld SKIPPED, %lld ERROR", static_cast<long long>(Info.Succeed.load()),
                    static_cast<long long>(Info.Skipped.load()), static_cast<long long>(Info.Error.load())));
  if (FRunningType == rtPreview) return;

  // The roots as this run leaves them, for the vanished-root guard of the next run. A run
  // refused by the configuration check (the guard among them) keeps the old record, so
  // the next run is refused as well until the root is back.
  if (FConfigurationPassed) {
    std::vector<TRootRecord> roots;
    for (int i = 0; i < TaskFolder.FolderCount(); ++i)
      for (const std::string& folder : {TaskFolder.GetRealSourceFolder(i), TaskFolder.GetRealTargetFolder(i)})
        if (!FindRootRecord(roots, folder)) roots.push_back(ProbeRoot(folder));
    // A remote root holds what the run's items say, once its listing got to the end;
    // otherwise what it held before.
    // Only remote roots need it, and it walks every item.
    std::set<std::string> holding;
    bool counted = false;
    for (TRootRecord& r : roots) {
      if (!IsRemotePath(r.Folder)) continue;
      if (!counted) holding = TargetRootsWithContent(*FFileQueue, true), counted = true;
      const TRootRecord* last = FindRootRecord(RootRecords, r.Folder);
      if (FTargetListed) r.HadContent = holding.count(ExcludeTrailingPathDelimiter(r.Folder)) > 0;
      else if (last) r = *last;
    }
    RootRecords = std::move(roots);
  }
  SaveRenameHistory();
  LastErrorState = ErrorState;
  LastSync = FormatDateTime("yyyy-mm-dd hh:nn", Now());
  auto sideLine = [](const char* key, int64_t files, int64_t folders, int64_t bytes) {
    return "   " + ResFormat(key, {files, folders, FormatThousands(bytes)});
  };
  const TFolderInfo& s = Info.SourceInfo;
  const TFolderInfo& t = Info.TargetInfo;
  LastSyncSummary = {
      ResString("LogVer") + GetAppVersion(),
      ResString("LogST") + DateTimeToText(FStartTime),
      ResString("LogET") + DateTimeToText(FEndTime),
      "",
      ResString("LogBS"),
      sideLine("LogSrcSummary", s.FileNumberBeforeSync, s.DirectoryNumberBeforeSync, s.TotalSizeBeforeSync),
      sideLine("LogTargetSummary", t.FileNumberBeforeSync, t.DirectoryNumberBeforeSync, t.TotalSizeBeforeSync),
      ResString("LogAS"),
      sideLine("LogSrcSummary", s.FileNumberAfterSync(), s.DirectoryNumberAfterSync(), s.TotalSizeAfterSync()),
      sideLine("LogTargetSummary", t.FileNumberAfterSync(), t.DirectoryNumberAfterSync(), t.TotalSizeAfterSync()),
      "",
  };
  switch (ErrorState) {
    case esSettingErrorEmptyFolder:
    case esSettingErrorNoIndividualFiles:
    case esSettingErrorNoIndividualSourceNotExist:
    case esSourceFolderNotExists:
    case esTargetFolderNotExists:
    case esSettingErrorFoldersOverlap:
    case esSourceFolderEmpty:
    case esTargetFolderEmpty:
      LastSyncSummary.push_back(ResString(ErrorStateKey(ErrorState)));
      break;
    default:
      break;
  }
  if (!IsNewTask && !SaveLastSync()) {
    // No room for the replacement file (a full disk): the outcome says so, and the record
    // is rewritten in place so that it never shows the previous run's outcome.
    RecordNotSaved(ActivityFileName(), SaveError());
    LastErrorState = ErrorState;
    if (!SaveLastSync(true)) DebugWrite("The activity record could not be rewritten: " + SaveError());
  }

  TLogRunFacts facts;
  facts.AdditionalInfos = AdditionalInfos;
  facts.RunningMode = RunningMode;
  facts.TaskName = Name;
  facts.SyncMethodDesc = SyncMethod.Description();
  facts.LastSyncSummary = LastSyncSummary;
  LogFile.EndAdd(facts);

  if (NotifyCondition == ncEnabled || (NotifyCondition == ncOnlySchedule && RunningMode != rmManually)) {
    StateDesc = ResString("SendingEmail");
    SetStatus(tsBeginNotify);
    SendResultMail();
  }
  if (!LogFile.Save(Name)) {
    // The run's outcome stands (its log is a record, not its work); the summary the user
    // sees for the last run says that its log is missing and why.
    const std::string line = ResFormat("LogNotWritten", {LogFile.LastError()});
    DebugWrite(line);
    LastSyncSummary.push_back(line);
    if (!IsNewTask) SaveLastSync();
  }
  if (ErrorState == esUserBreaked && FRunningType == rtRun) FFileQueue->Clear();
}

int32_t TTask::Percent() const { return ProgressPercent(Info); }
int64_t TTask::MilliSecondLeft() const { return ProgressMilliSecondLeft(Info, FStartTime, Now()); }
std::string TTask::LeftTime() const { return ProgressLeftTime(MilliSecondLeft()); }
std::string TTask::TakenTime() const {
  return ProgressTakenTime(FStartTime, TaskStatus() == tsCompleted || TaskStatus() == tsNone ? FEndTime : Now());
}
std::string TTask::Speed() const { return ProgressSpeed(Info, FStartTime, Now()); }
