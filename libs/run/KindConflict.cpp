#include "libs/run/KindConflict.h"

#include <cerrno>

#include "libs/compare/FileItem.h"
#include "libs/run/CopyFile.h"
#include "libs/run/FileOp.h"
#include "platform/LocalFileOps.h"

std::string SetAsideKindConflictLoser(const TFileItem& item, bool useTrash) {
  const bool toTarget = item.ActionDirection() == fdToTarget;
  const std::string loser = toTarget ? item.TargetFileName() : item.SourceFileName();
  const std::string root = ItemRootFolder(item, toTarget);
  if (useTrash) return FileOpRemove(loser, true, nullptr, root);
  // The parent below the root is checked for links, so the move stays inside the root.
  platform::TFileOpError e = platform::CheckParentBeneath(root, loser);
  if (e.Code == ENOENT) return "";
  if (!e.Failed())
    e = platform::MovePathNoReplace(loser, loser + (toTarget ? kConflictTargetSuffix : kConflictSourceSuffix));
  if (e.Code == ENOENT) return "";  // gone since the listing: nothing to keep
  return FileOpErrorText(e);
}
