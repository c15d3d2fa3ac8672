/*
 * Probes a root's content and mount, compares that with the last run's record to decide whether to
 * stop, and tells which roots a sync method guards. For remote roots, content is derived from the
 * queue's items instead.
 */
#include "libs/task/RootGuard.h"

#include "libs/compare/FileQueue.h"
#include "libs/utils/PathUtils.h"
#include "platform/FolderProbe.h"
#include "platform/Folders.h"

TRootRecord ProbeRoot(const std::string& folder) {
  TRootRecord r;
  r.Folder = folder;
  // A remote or missing folder keeps HadContent false, so a record made from it can never stop a
  // later run.
  if (IsRemotePath(folder) || !platform::FolderExists(folder)) return r;
  r.HadContent = !platform::IsFolderEmpty(folder);
  platform::MountHolding(folder, r.MountPoint, r.FsType);
  return r;
}

TRootVanish CheckRoot(const TRootRecord& last, const TRootRecord& now) {
  // A root that was empty at the last run cannot have vanished since, so only a record with
  // content can stop the run.
  if (!last.HadContent) return rvNone;
  if (!now.HadContent) return rvEmpty;
  // Only a known mount compares: an unreadable mount table proves nothing.
  if (!last.MountPoint.empty() && !now.MountPoint.empty() &&
      (last.MountPoint != now.MountPoint || last.FsType != now.FsType))
    return rvOtherFileSystem;
  return rvNone;
}

bool GuardsSource(TSyncMethodValue method) {
  return method == SMV_UPDATE_DELETE_TARGET || method == SMV_EXACT_COPY || method == SMV_BI_SYNCHRONIZE;
}

bool GuardsTarget(TSyncMethodValue method) { return method == SMV_BI_SYNCHRONIZE; }

const TRootRecord* FindRootRecord(const std::vector<TRootRecord>& records, const std::string& folder) {
  for (const TRootRecord& r : records)
    if (r.Folder == folder) return &r;
  return nullptr;
}

std::set<std::string> TargetRootsWithContent(const TFileQueue& queue, bool afterRun) {
  std::set<std::string> roots;
  for (const TFileItem* item : queue.Items()) {
    const TFileItem* root = item->ParentItem();
    if (!root || root->ParentItem()) continue;  // only the entries right inside a root
    bool present = item->ExistsInTarget();
    // After the run, a successful add to the target makes the entry present and a successful
    // delete makes it absent, overriding what the listing saw.
    if (afterRun && item->State == fsSuccessfully && item->ActionDirection() == fdToTarget) {
      if (item->ActionCategory() == fcAdd) present = true;
      if (item->ActionCategory() == fcDelete) present = false;
    }
    if (present) roots.insert(ExcludeTrailingPathDelimiter(root->TargetFileName()));
  }
  return roots;
}
