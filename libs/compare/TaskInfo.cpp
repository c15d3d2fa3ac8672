/*
 * Keeps the figures of a task run. TTaskInfo::UpdateSynced counts one finished item as a success
 * and hands it to the TFolderInfo of the side its action changed, which counts it by action
 * category and adds its bytes. The AfterSync methods derive each side's totals from the
 * before-sync counts plus those tallies. Every access goes through the relaxed helpers below, so
 * each counter changes on its own, with no ordering against the others.
 */
#include "libs/compare/TaskInfo.h"

#include "libs/compare/FileItem.h"

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;
void Inc(TCounter& c, int64_t by = 1) { c.fetch_add(by, kRelaxed); }
int64_t Val(const TCounter& c) { return c.load(kRelaxed); }
}  // namespace

int64_t TFolderInfo::FileNumberAfterSync() const {
  // Updated files leave the count alone: 100 before, 5 added and 2 deleted give 103.
  return Val(FileNumberBeforeSync) + Val(SyncedAddedFile) - Val(SyncedDeletedFile);
}

int64_t TFolderInfo::DirectoryNumberAfterSync() const {
  return Val(DirectoryNumberBeforeSync) + Val(SyncedAddedFolder) - Val(SyncedDeletedFolder);
}

int64_t TFolderInfo::TotalSizeAfterSync() const {
  return Val(TotalSizeBeforeSync) + Val(SyncedAddedBytes) + Val(SyncedUpdatedBytes) -
         Val(SyncedDeletedBytes);
}

void TFolderInfo::Reset() {
  // Each counter is cleared separately, so a counter added to the class must also be added here or
  // it survives Reset.
  for (TCounter* c : {&FileNumberBeforeSync, &DirectoryNumberBeforeSync, &TotalSizeBeforeSync,
                      &SyncedAddedFile, &SyncedAddedFolder, &SyncedUpdatedFile,
                      &SyncedUpdatedFolder, &SyncedDeletedFile, &SyncedDeletedFolder,
                      &SyncedAddedBytes, &SyncedUpdatedBytes, &SyncedDeletedBytes})
    c->store(0, kRelaxed);
}

void TFolderInfo::UpdateSynced(const TFileItem& item) {
  if (item.IsRootDirectory()) return;
  const bool toTarget = item.ActionDirection() == fdToTarget;
  if (item.IsDirectory()) {
    switch (item.ActionCategory()) {
      case fcAdd: Inc(SyncedAddedFolder); break;
      case fcUpdate: Inc(SyncedUpdatedFolder); break;
      case fcDelete: Inc(SyncedDeletedFolder); break;
      default: break;
    }
    return;
  }
  switch (item.ActionCategory()) {
    case fcAdd:
      Inc(SyncedAddedFile);
      // An added file's bytes are the size on the side it was copied from: a 500-byte source file
      // copied to the target adds 500.
      Inc(SyncedAddedBytes, toTarget ? item.SourceSize : item.TargetSize);
      break;
    case fcUpdate: Inc(SyncedUpdatedFile); break;
    case fcDelete:
      Inc(SyncedDeletedFile);
      Inc(SyncedDeletedBytes, toTarget ? item.TargetSize : item.SourceSize);
      break;
    default: break;
  }
}

void TTaskInfo::Reset() {
  SourceInfo.Reset();
  TargetInfo.Reset();
  for (TCounter* c : {&FilesNeedToBeSynced, &FoldersNeedToBeSynced, &Conflicted, &Succeed,
                      &Skipped, &Error, &BytesToCopy, &BytesCopied})
    c->store(0, kRelaxed);
}

void TTaskInfo::UpdateSynced(const TFileItem& item) {
  if (item.IsRootDirectory()) return;
  Inc(Succeed);
  switch (item.ActionDirection()) {
    case fdToSource: SourceInfo.UpdateSynced(item); break;
    case fdToTarget: TargetInfo.UpdateSynced(item); break;
    case fdNone: break;
  }
}
