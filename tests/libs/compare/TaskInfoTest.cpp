/*
 * Checks how TTaskInfo tallies a sync. UpdateSynced on one item adds one to Succeed and raises the
 * counters of the side the action changed. The TFolderInfo after-sync figures combine the
 * before-sync totals with those counters, and Reset clears all of them. The first test runs a
 * table of actions, each against a fresh TTaskInfo, so no count carries over from one case to the
 * next.
 */
#include "libs/compare/TaskInfo.h"

#include <gtest/gtest.h>

#include <memory>

#include "libs/compare/FileItem.h"

namespace {
// Expected counts after one UpdateSynced call; each array is compared whole against what Side()
// returns.
struct Expect {
  int64_t succeed = 0;
  // Per side: added, updated, deleted files; added, updated, deleted folders; added, deleted
  // bytes.
  int64_t src[8] = {};
  int64_t dst[8] = {};
};

// SyncedUpdatedBytes is left out, so the table never checks it.
std::vector<int64_t> Side(const TFolderInfo& f) {
  return {f.SyncedAddedFile,   f.SyncedUpdatedFile,   f.SyncedDeletedFile,
          f.SyncedAddedFolder, f.SyncedUpdatedFolder, f.SyncedDeletedFolder,
          f.SyncedAddedBytes,  f.SyncedDeletedBytes};
}
}  // namespace

TEST(TaskInfo, UpdateSyncedCountsTheChangedSide) {
  // Each file has 300 bytes in source and 200 in target, so the bytes column shows which side's
  // size was used. Adding to the target counts 300 added target bytes, and deleting the target
  // counts 200 deleted target bytes.
  struct Case {
    const char* name;
    TFileItemAction action;
    bool folder;
    Expect e;
  } cases[] = {
      {"file added to target", faAddTarget, false, {1, {}, {1, 0, 0, 0, 0, 0, 300, 0}}},
      {"file added to source", faAddSource, false, {1, {1, 0, 0, 0, 0, 0, 200, 0}, {}}},
      {"target updated", faUpdateTarget, false, {1, {}, {0, 1, 0, 0, 0, 0, 0, 0}}},
      {"conflict to source", faConflictUpdateSource, false, {1, {0, 1, 0, 0, 0, 0, 0, 0}, {}}},
      {"target deleted", faDeleteTarget, false, {1, {}, {0, 0, 1, 0, 0, 0, 0, 200}}},
      {"source deleted", faDeleteSource, false, {1, {0, 0, 1, 0, 0, 0, 0, 300}, {}}},
      {"folder added", faAddTarget, true, {1, {}, {0, 0, 0, 1, 0, 0, 0, 0}}},
      {"folder deleted in source", faDeleteSource, true, {1, {0, 0, 0, 0, 0, 1, 0, 0}, {}}},
      {"skip counts only Succeed", faSkip, false, {1, {}, {}}},
      {"rename counts only Succeed", faRenameTarget, false, {1, {}, {}}},
  };
  std::unique_ptr<TFileItem> root(TFileItem::CreateRoot(nullptr, "/s", "/t"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TFileItem> item(TFileItem::Create(root.get(), "x"));
    item->SetIsDirectory(c.folder);
    // Folders get no sizes, which is why every folder case expects zero bytes.
    if (!c.folder) {
      item->SourceSize = 300;
      item->TargetSize = 200;
    }
    item->Action = c.action;
    TTaskInfo info;
    info.UpdateSynced(*item);
    EXPECT_EQ(info.Succeed, c.e.succeed);
    EXPECT_EQ(Side(info.SourceInfo), std::vector<int64_t>(c.e.src, c.e.src + 8));
    EXPECT_EQ(Side(info.TargetInfo), std::vector<int64_t>(c.e.dst, c.e.dst + 8));
  }
  // A root folder counts nothing at all.
  root->Action = faAddTarget;
  TTaskInfo info;
  info.UpdateSynced(*root);
  EXPECT_EQ(info.Succeed, 0);
  EXPECT_EQ(info.TargetInfo.SyncedAddedFolder, 0);
}

TEST(TaskInfo, AfterSyncFiguresAndReset) {
  TTaskInfo info;
  TFolderInfo& s = info.SourceInfo;
  s.FileNumberBeforeSync = 10;
  s.DirectoryNumberBeforeSync = 3;
  s.TotalSizeBeforeSync = 1000;
  s.SyncedAddedFile = 2;
  s.SyncedDeletedFile = 1;
  s.SyncedAddedFolder = 1;
  s.SyncedAddedBytes = 50;
  s.SyncedUpdatedBytes = -100;  // a 300-byte file overwritten by a 200-byte one
  s.SyncedDeletedBytes = 100;
  EXPECT_EQ(s.FileNumberAfterSync(), 11);
  EXPECT_EQ(s.DirectoryNumberAfterSync(), 4);
  // 850 = 1000 + 50 added - 100 updated - 100 deleted; likewise 11 files = 10 + 2 - 1 and 4
  // folders = 3 + 1.
  EXPECT_EQ(s.TotalSizeAfterSync(), 850);
  info.Error = 2;
  info.BytesCopied = 5;
  // s refers into info, so the reads after Reset see the cleared SourceInfo.
  info.Reset();
  EXPECT_EQ(s.TotalSizeAfterSync(), 0);
  EXPECT_EQ(s.FileNumberBeforeSync, 0);
  EXPECT_EQ(info.Error, 0);
  EXPECT_EQ(info.BytesCopied, 0);
}
