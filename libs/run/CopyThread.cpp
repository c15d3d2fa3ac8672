#include "libs/run/CopyThread.h"

#include <chrono>
#include <sstream>

#include "libs/base/ExceptionText.h"
#include "libs/base/MainThread.h"
#include "libs/compare/FileQueue.h"
#include "libs/compare/TaskInfo.h"
#include "libs/run/CommitGroup.h"
#include "libs/utils/PathUtils.h"

namespace {

constexpr int64_t kPercentIntervalMs = 300;  // progress reaches the main thread at most this often
constexpr int64_t kLargeFileBytes = int64_t(1) << 20;  // its end is shown at once

std::string ThreadIdText() {
  std::ostringstream s;
  s << std::this_thread::get_id();
  return s.str();
}

void PercentChanged(TCopyRunContext& context, TFileItem& item) {
  if (context.PercentChanged) MainThread::Synchronize([&] { context.PercentChanged(item); });
}

// The path an item's action works on, as a remote client or the file system takes it (a
// remote folder's item keeps its URL).
std::string ActionPath(const TFileItem& item) {
  return item.ActionDirection() == fdToTarget ? item.TargetFileName() : item.SourceFileName();
}

}  // namespace

void RecordCopiedItem(TFileItem& item, TTaskInfo* info) {
  switch (item.Action) {
    case faAddTarget:
    case faUpdateTarget:
    case faConflictUpdateTarget:
      if (info && item.ActionCategory() == fcUpdate)
        info->TargetInfo.SyncedUpdatedBytes += item.SourceSize - std::max<int64_t>(item.TargetSize, 0);
      item.TargetSize = item.SourceSize;
      break;
    case faAddSource:
    case faUpdateSource:
    case faConflictUpdateSource:
      if (info && item.ActionCategory() == fcUpdate)
        info->SourceInfo.SyncedUpdatedBytes += item.TargetSize - std::max<int64_t>(item.SourceSize, 0);
      item.SourceSize = item.TargetSize;
      break;
    default:
      break;
  }
}

void FinishCreatedFolders(TFileQueue& queue, bool copySecurity, const std::function<void(const std::string&)>& report) {
  const TFileItemMap& items = queue.Items();
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    TFileItem& item = **it;
    if (!item.IsDirectory() || item.ActionCategory() != fcAdd || item.State != fsSuccessfully) continue;
    const bool toTarget = item.ActionDirection() == fdToTarget;
    const std::string error =
        FileOpKeepFolderAttributes(toTarget ? item.SourceFileName() : item.TargetFileName(), ActionPath(item),
                                   ItemRootFolder(item, toTarget), true, copySecurity);
    if (!error.empty() && report) report(error);
  }
}

std::function<void(TFileItem&)> CommittedItemHandler(TCopyRunContext& context) {
  // Runs inside the group's completion, already on the main thread.
  return [&context](TFileItem& item) {
    if (item.State == fsSuccessfully) RecordCopiedItem(item, context.Info);
    if (context.PercentChanged) context.PercentChanged(item);
    if (context.Queue) context.Queue->CompleteItem(&item);
  };
}

TCopyFileResult ProcessItem(TFileItem& item, TCopyRunContext& context, TRemoteClient* client,
                            const TCopyProgressFn& progress) {
  item.State = fsSynchronizing;
  item.BytesCopied = 0;
  TCopyFileResult result = cfDone;
  if (context.RefusedReason) {
    if (std::string reason = context.RefusedReason(item); !reason.empty()) {
      item.SetErrorMsg(reason);
      item.State = fsError;
      // A second attempt would be refused the same way: completed as failed at once.
      item.SetFailedTimes(1);
      PercentChanged(context, item);
      return cfDone;
    }
  }
  switch (item.ActionCategory()) {
    case fcDelete: {
      const bool target = item.ActionDirection() == fdToTarget;
      std::string error = FileOpRemove(ActionPath(item), context.UseRecycleBin, client, ItemRootFolder(item, target));
      if (!error.empty()) {
        item.SetErrorMsg(error);
        item.State = fsError;
      } else {
        item.SetErrorMsg("OK");
        item.State = fsSuccessfully;
        item.SetPercent(100);
      }
      break;
    }
    case fcAdd:
    case fcUpdate:
      if (item.IsDirectory()) {
        std::string error;
        const bool toTarget = item.ActionDirection() == fdToTarget;
        const std::string root = ItemRootFolder(item, toTarget);
        // A new folder is no more open than its origin while the run fills it.
        if (FileOpForceDirs(ActionPath(item), client, root, &error) &&
            (item.ActionCategory() != fcAdd ||
             (error = FileOpKeepFolderAttributes(toTarget ? item.SourceFileName() : item.TargetFileName(),
                                                 ActionPath(item), root, false, false))
                 .empty())) {
          item.SetErrorMsg("OK");
          item.State = fsSuccessfully;
          item.SetPercent(100);
          item.SourceModified = 0;
          item.TargetModified = 0;
          // Both sides are folders now, as listed folders are (the side that was missing
          // or a file must not look changed to the next run).
          item.SourceSize = 0;
          item.TargetSize = 0;
        } else {
          // The language text, then why: a link in the path reads very differently from a full disk.
          item.SetErrorMsg(error.empty() ? context.CreateDirErrorText : context.CreateDirErrorText + ": " + error);
          item.State = fsError;
        }
      } else {
        result = CopyFileItem(item, context.Copy, client, progress);
        if (result == cfDone && item.State == fsSuccessfully) RecordCopiedItem(item, context.Info);
      }
      break;
    default:
      break;
  }
  if (result == cfDone) PercentChanged(context, item);
  return result;
}

void TCopyThread::Start() { FThread = std::thread([this] { Execute(); }); }

void TCopyThread::Join() {
  if (FThread.joinable()) FThread.join();
}

void TCopyThread::OnCopyProgress(int64_t currentPos, int64_t totalSize) {
  TFileItem* item = FItem;
  if (!item) return;
  item->SetPercent(totalSize == 0 ? 100 : int(currentPos * 100 / totalSize));
  const int64_t before = item->BytesCopied.exchange(currentPos);
  if (FContext.Info) FContext.Info->BytesCopied.fetch_add(currentPos - before, std::memory_order_relaxed);
  const TDateTime now = Now();
  // By time, and at the end of a large file. A small file's completion raises the event with
  // its final figure anyway, so it costs no extra hand-over to the main thread.
  if (MilliSecondsBetween(FPreviousTime, now) >= kPercentIntervalMs ||
      (currentPos == totalSize && totalSize >= kLargeFileBytes)) {
    FPreviousTime = now;
    PercentChanged(FContext, *item);
  }
  if (FItemRemote && FContext.SpeedOpt > 0)  // throttles remote transfers only
    std::this_thread::sleep_for(std::chrono::milliseconds(int64_t(FContext.SpeedOpt) * 80));
}

void TCopyThread::Execute() {
  FPreviousTime = Now();
  // Returns once the main thread has finished starting every copy thread.
  MainThread::Synchronize([] {});
  if (FContext.Debug) FContext.Debug("Enter TCopyThread.Execute [" + ThreadIdText() + "]");
  FCount = 0;
  auto breaked = [&] { return FContext.Copy.Breaked && FContext.Copy.Breaked(); };
  // This thread's own connection, made on its first remote item and kept for the others.
  if (FContext.NewClient) {
    FClient = FContext.NewClient();
    // A stop ends a remote transfer in the middle, as it ends a local copy.
    FClient->OnContinue = [this] { return !(FContext.Copy.Breaked && FContext.Copy.Breaked()); };
  }
  try {
    while (!breaked()) {
      FItem = FContext.Queue->NextItem();
      if (!FItem && FContext.Copy.Group) {
        // The queue ran dry: close the open group now and wait for it, since a file that
        // fails its commit is queued again for its retry.
        FContext.Copy.Group->Flush();
        if (!breaked()) FItem = FContext.Queue->NextItem();
      }
      if (!FItem) break;
      if (FContext.SetWorkingStatus) FContext.SetWorkingStatus(wsCopying);
      TFileItem* item = FItem;
      if (FContext.Queue->Notifier.HasListeners("OnFileStart"))
        MainThread::Synchronize([&] { FContext.Queue->Notifier.Notify("OnFileStart", item); });
      FItemRemote = IsRemotePath(item->SourceFileName()) || IsRemotePath(item->TargetFileName());
      TCopyFileResult result = cfDone;
      try {
        result = ProcessItem(*item, FContext, FClient.get(),
                             [this](int64_t pos, int64_t total) { OnCopyProgress(pos, total); });
      } catch (...) {
        // The item fails with the reason and is completed like any failed item.
        item->SetErrorMsg(CurrentExceptionText());
        item->State = fsError;
        result = cfDone;
      }
      if (result == cfDone) MainThread::Synchronize([&] { FContext.Queue->CompleteItem(item); });
      FItem = nullptr;
      ++FCount;
    }
  } catch (...) {
    // An exception outside an item ends this thread only; the others go on, the run still
    // completes and reports it.
    const std::string text = CurrentExceptionText();
    if (FContext.Debug) FContext.Debug("TCopyThread ended by an exception: " + text);
    if (FContext.CriticalError) MainThread::Synchronize([&] { FContext.CriticalError(text); });
  }
  FItem = nullptr;
  FClient.reset();
  // After a stop, what this thread copied is still committed without waiting for the timer.
  if (FContext.Copy.Group) FContext.Copy.Group->CloseNow();
  if (FContext.SetWorkingStatus) FContext.SetWorkingStatus(wsTerminated);
  if (FContext.Debug)
    FContext.Debug("TCopyThread.ThreadTerminated [" + ThreadIdText() + "] index: " + std::to_string(FIndex) +
                   " File Number: " + std::to_string(FCount));
  FFinished = true;
}
