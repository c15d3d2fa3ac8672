#include "libs/run/WritableFolders.h"

#include <set>

#include "libs/compare/FileQueue.h"
#include "libs/utils/PathUtils.h"
#include "platform/OwnFolderAccess.h"

void TWritableFolders::Open(const TFileQueue& queue) {
  // Each folder once per side; a folder is known by its item, which is cheaper to compare
  // than its path when a run adds a million files.
  std::set<std::pair<const TFileItem*, bool>> seen;
  auto open = [&](const TFileItem& folder, bool toTarget) {
    if (!seen.insert({&folder, toTarget}).second) return;
    const std::string path = toTarget ? folder.TargetFileName() : folder.SourceFileName();
    unsigned mode = 0;
    if (!IsRemotePath(path) && platform::OpenOwnFolderForWriting(path, &mode)) FOpened.emplace_back(path, mode);
  };
  for (const TFileItem* item : queue.Items()) {
    if (item->ActionCategory() == fcSkip || item->ActionDirection() == fdNone) continue;
    const bool toTarget = item->ActionDirection() == fdToTarget;
    // The folder that gets, loses or replaces the entry (a root's folder or one below it);
    // a folder that is deleted, or moved into the Trash (which rewrites its link to its
    // parent), is written itself too.
    if (const TFileItem* parent = item->ParentItem()) open(*parent, toTarget);
    if (item->IsDirectory() && item->ActionCategory() == fcDelete && item->ParentItem()) open(*item, toTarget);
  }
}

void TWritableFolders::Restore() {
  for (auto it = FOpened.rbegin(); it != FOpened.rend(); ++it) platform::RestoreOwnFolderMode(it->first, it->second);
  FOpened.clear();
}
