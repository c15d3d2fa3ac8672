#include "libs/task/PlanText.h"

#include "libs/base/StrUtils.h"
#include "libs/compare/FileItem.h"
#include "libs/task/Task.h"
#include "libs/utils/FolderDisplay.h"

std::vector<const TFileItem*> PlannedItems(TTask& task) {
  std::vector<const TFileItem*> items;
  for (const TFileItem* item : task.FileQueue().Items())
    if (item->Action != faNone && item->Action != faSkip) items.push_back(item);
  return items;
}

std::string PlanText(TTask& task) {
  std::string text = Format("Plan of \"%s\" (%s):\n", task.Name.c_str(), task.SyncMethod.Description().c_str());
  const std::vector<const TFileItem*> items = PlannedItems(task);
  for (const TFileItem* item : items) {
    // Refused already while planning (its name converts to one another entry takes): the
    // run will not copy it, so it shows as that error, under the path it came from.
    if (item->State == fsError) {
      const std::string origin = item->ActionDirection() == fdToTarget ? item->SourceFileName() : item->TargetFileName();
      text += "  " + FolderDisplayText(origin) + ": " + FolderDisplayText(item->ErrorMsg()) + "\n";
      continue;
    }
    text += Format("  %-28s %s%s\n", item->GetActionDesc(adtText).c_str(), FolderDisplayText(item->FullPath()).c_str(),
                   item->IsDirectory() ? "/" : "");
  }
  if (items.empty()) text += "  (nothing to do: both sides are in step)\n";
  return text;
}
