#include "libs/run/WritableFolders.h"

#include <set>

#include "libs/compare/FileQueue.h"
#include "libs/run/CopyFile.h"
#include "libs/run/FileOp.h"
#include "libs/utils/PathUtils.h"
#include "platform/OwnFolderAccess.h"

void TWritableFolders::Open(const TFileQueue& queue) {
  std::set<std::string> seen;
  for (const TFileItem* item : queue.Items()) {
    if (item->ActionCategory() == fcSkip || item->ActionDirection() == fdNone) continue;
    const bool toTarget = item->ActionDirection() == fdToTarget;
    const std::string written = toTarget ? item->TargetFileName() : item->SourceFileName();
    if (IsRemotePath(written)) continue;
    const std::string root = ItemRootFolder(*item, toTarget);
    // The folder that gets, loses or replaces the entry; a folder that is deleted (or
    // moved into the Trash, which rewrites its link to its parent) is written itself too.
    const bool deletedFolder = item->IsDirectory() && item->ActionCategory() == fcDelete;
    for (const std::string& folder : {FileOpExtractDir(written), deletedFolder ? written : std::string()}) {
      if (folder.empty() || !seen.insert(folder).second) continue;
      if (folder != ExcludeTrailingPathDelimiter(root) && !IsSubPath(root, folder)) continue;
      unsigned mode = 0;
      if (platform::OpenOwnFolderForWriting(folder, &mode)) FOpened.emplace_back(folder, mode);
    }
  }
}

void TWritableFolders::Restore() {
  for (auto it = FOpened.rbegin(); it != FOpened.rend(); ++it) platform::RestoreOwnFolderMode(it->first, it->second);
  FOpened.clear();
}
