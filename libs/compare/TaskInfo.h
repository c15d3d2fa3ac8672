// TTaskInfo and TFolderInfo: the figures of one task run (what each side held before, what
// was to be done, what was done on each side, what failed, bytes to copy and copied).
//
// Threads: the listing and planning write from the check thread, completion from the main
// thread, progress (BytesCopied, SyncedUpdatedBytes) from every copy thread at once, and
// displays read meanwhile. Every counter is therefore a relaxed 64-bit atomic: additions from
// several threads never lose one another, and readers see whole values.
#pragma once

#include <atomic>
#include <cstdint>

class TFileItem;

using TCounter = std::atomic<int64_t>;

class TFolderInfo {
 public:
  TCounter FileNumberBeforeSync{0};
  TCounter DirectoryNumberBeforeSync{0};  // root folders not counted
  TCounter TotalSizeBeforeSync{0};
  TCounter SyncedAddedFile{0};
  TCounter SyncedAddedFolder{0};
  TCounter SyncedUpdatedFile{0};
  TCounter SyncedUpdatedFolder{0};
  TCounter SyncedDeletedFile{0};
  TCounter SyncedDeletedFolder{0};
  TCounter SyncedAddedBytes{0};
  TCounter SyncedUpdatedBytes{0};  // new size minus old size; negative when files shrank
  TCounter SyncedDeletedBytes{0};

  int64_t FileNumberAfterSync() const;
  int64_t DirectoryNumberAfterSync() const;
  int64_t TotalSizeAfterSync() const;

  void Reset();
  // Counts one successful item on this side, by its action category.
  void UpdateSynced(const TFileItem& item);
};

class TTaskInfo {
 public:
  TFolderInfo SourceInfo;
  TFolderInfo TargetInfo;
  TCounter FilesNeedToBeSynced{0};
  TCounter FoldersNeedToBeSynced{0};  // root folders not counted
  TCounter Succeed{0};                // root folders not counted
  TCounter Skipped{0};                // nothing advances it; printed in the run summary
  TCounter Error{0};                  // items that failed finally
  TCounter BytesToCopy{0};
  TCounter BytesCopied{0};  // all copy threads together
  TCounter Conflicted{0};

  void Reset();
  // Counts one successful item: Succeed, then the side that was changed.
  void UpdateSynced(const TFileItem& item);
};
